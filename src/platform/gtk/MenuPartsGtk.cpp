// What the GTK menus (application menu, status-bar menu, context menu) share: shortcuts, icons, standard actions
// and the About panel.
#include "platform/gtk/MenuPartsGtk.h"

#include <array>
#include <utility>

namespace trelmark::platform::gtk {

// Turns the platform-neutral menu values into what GTK takes: accelerator strings, pixbufs, PNG
// data, icon theme names, action names and an About dialog. The functions keep no state and can be
// called in any order; image_pixbuf is the common step under image_png and show_about. Input that
// cannot be converted gives an empty string or a null pointer, not an error, so callers test the
// result and leave that part out.
std::string accelerator_text(const Accelerator& accelerator) {
  std::string text;
  // The modifiers go in front of the key in GTK's accelerator syntax: primary and shift with key
  // "s" give "<Primary><Shift>s".
  if (accelerator.primary) text += "<Primary>";
  if (accelerator.control) text += "<Control>";
  if (accelerator.shift) text += "<Shift>";
  if (accelerator.alt) text += "<Alt>";
  if (accelerator.super) text += "<Super>";
  return text + accelerator.key;
}

// The same shortcut as separate key names, modifiers first: primary and shift with "s" give
// Control, Shift, s.
std::vector<std::string> shortcut_keys(const Accelerator& accelerator) {
  std::vector<std::string> keys;
  // The primary modifier is Control on this platform, so an accelerator with both flags lists it
  // once.
  if (accelerator.primary || accelerator.control) keys.emplace_back("Control");
  if (accelerator.shift) keys.emplace_back("Shift");
  if (accelerator.alt) keys.emplace_back("Alt");
  if (accelerator.super) keys.emplace_back("Super");
  keys.push_back(accelerator.key);
  return keys;
}

GObjectPtr<GdkPixbuf> image_pixbuf(const Image& image) {
  // Requires exactly four bytes per pixel, as the pixbuf reads rows by the stated size: a 16 by 16
  // image needs 1024 bytes. Widening the width first makes the whole product a size_t.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != std::size_t{image.width} * image.height * 4) {
    return {};
  }
  // Copies the pixels, so the pixbuf stays valid after `image` is gone.
  auto bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  // Eight bits per channel with alpha. Rows are packed without padding, so the stride is four
  // times the width, 64 bytes for 16 pixels.
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<int>(image.width * 4)));
  // The pixbuf holds its own reference to the bytes; this drops ours.
  g_bytes_unref(bytes);
  return pixbuf;
}

std::string image_png(const Image& image) {
  auto pixbuf = image_pixbuf(image);
  if (!pixbuf) return {};
  gchar* buffer = nullptr;
  gsize size = 0;
  // The last null ends the list of encoder options. A failed save leaves no buffer to free.
  if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) return {};
  // PNG data contains zero bytes, so the length must be given.
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

std::string themed_icon_name(const std::string& name) {
  // The array's size is written out and has to grow with the table. Several names may share a
  // theme icon, as Refresh and RefreshFreestanding do.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kIcons{{
      {"Add", "list-add"},
      {"Remove", "list-remove"},
      {"Bluetooth", "bluetooth"},
      {"Bookmarks", "user-bookmarks"},
      {"Caution", "dialog-warning"},
      {"Info", "dialog-information"},
      {"Computer", "computer"},
      {"Network", "network-workgroup"},
      {"Folder", "folder"},
      {"FolderBurnable", "media-optical"},
      {"FolderSmart", "folder-saved-search"},
      {"Home", "user-home"},
      {"User", "avatar-default"},
      {"UserAccounts", "system-users"},
      {"UserGroup", "system-users"},
      {"Everyone", "system-users"},
      {"UserGuest", "avatar-default"},
      {"GoLeft", "go-previous"},
      {"GoRight", "go-next"},
      {"EnterFullScreen", "view-fullscreen"},
      {"ExitFullScreen", "view-restore"},
      {"LockLocked", "changes-prevent"},
      {"LockUnlocked", "changes-allow"},
      {"Refresh", "view-refresh"},
      {"RefreshFreestanding", "view-refresh"},
      {"StopProgress", "process-stop"},
      {"StopProgressFreestanding", "process-stop"},
      {"TrashEmpty", "user-trash"},
      {"TrashFull", "user-trash-full"},
      {"PreferencesGeneral", "preferences-system"},
  }};
  // The match is exact and case-sensitive. An unknown or empty name gives an empty string, which
  // add_page_item takes as no icon.
  for (auto [neutral, themed] : kIcons) {
    if (neutral == name) return std::string(themed);
  }
  return {};
}

// These names must match the actions install_app_menu registers and on_action compares, without
// their "app." prefix. None and Separator have no action and give null.
const char* standard_action(StandardItem item) {
  switch (item) {
    case StandardItem::About: return "app.about";
    case StandardItem::Services: return "app.services";
    case StandardItem::Hide: return "app.hide";
    case StandardItem::HideOthers: return "app.hide-others";
    case StandardItem::ShowAll:
    case StandardItem::BringAllToFront: return "app.show-all";
    case StandardItem::Quit: return "app.quit";
    case StandardItem::CloseWindow: return "app.close";
    case StandardItem::Undo: return "app.undo";
    case StandardItem::Redo: return "app.redo";
    case StandardItem::Cut: return "app.cut";
    case StandardItem::Copy: return "app.copy";
    case StandardItem::Paste: return "app.paste";
    case StandardItem::SelectAll: return "app.select-all";
    case StandardItem::Fullscreen: return "app.fullscreen";
    case StandardItem::Minimize: return "app.minimize";
    case StandardItem::Maximize: return "app.maximize";
    case StandardItem::None:
    case StandardItem::Separator: break;
  }
  return nullptr;
}

// Plain labels without the underscores that mark access keys in the application menu's own table.
// None and Separator give an empty string.
const char* standard_label(StandardItem item) {
  switch (item) {
    case StandardItem::About: return "About";
    case StandardItem::Services: return "Services";
    case StandardItem::Hide: return "Hide";
    case StandardItem::HideOthers: return "Hide Others";
    case StandardItem::ShowAll: return "Show All";
    case StandardItem::BringAllToFront: return "Bring All to Front";
    case StandardItem::Quit: return "Quit";
    case StandardItem::CloseWindow: return "Close Window";
    case StandardItem::Undo: return "Undo";
    case StandardItem::Redo: return "Redo";
    case StandardItem::Cut: return "Cut";
    case StandardItem::Copy: return "Copy";
    case StandardItem::Paste: return "Paste";
    case StandardItem::SelectAll: return "Select All";
    case StandardItem::Fullscreen: return "Full Screen";
    case StandardItem::Minimize: return "Minimize";
    case StandardItem::Maximize: return "Maximize";
    case StandardItem::None:
    case StandardItem::Separator: break;
  }
  return "";
}

// Shows the panel without waiting for it: the call returns while the dialog is open. GTK copies
// the strings it is given, so `about` and the locals need not outlive the call.
void show_about(GtkWindow* parent, const AboutInfo& about, const std::string& product_name,
                const std::string& version) {
  // Gives null for an empty value so that GTK leaves the field out. The default fallback is a
  // temporary, but it is empty and so yields null, never a pointer into it.
  auto text = [](const std::string& value, const std::string& fallback = {}) {
    const std::string& chosen = value.empty() ? fallback : value;
    return chosen.empty() ? static_cast<const char*>(nullptr) : chosen.c_str();
  };
  std::vector<const char*> authors;
  // Borrows each author's text; the null added after the loop ends the list for GTK.
  for (const auto& author : about.authors) authors.push_back(author.c_str());
  authors.push_back(nullptr);
  auto logo = about.icon ? image_pixbuf(*about.icon) : GObjectPtr<GdkPixbuf>();
  // With version "1.2.0" and short version "45" this reads "1.2.0 (45)". Without a version in
  // `about` the application's is shown, and the short version is ignored.
  const std::string shown_version =
      about.version.empty() ? version
                            : about.short_version.empty() ? about.version
                                                          : about.version + " (" + about.short_version + ")";
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* panel = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(panel, text(about.name, product_name));
  gtk_about_dialog_set_version(panel, text(shown_version));
  gtk_about_dialog_set_comments(panel, text(about.comments));
  gtk_about_dialog_set_copyright(panel, text(about.copyright));
  gtk_about_dialog_set_license(panel, text(about.license));
  gtk_about_dialog_set_website(panel, text(about.website));
  gtk_about_dialog_set_website_label(panel, text(about.website_label));
  // Tests the source list, because `authors` holds at least its closing null.
  if (about.authors.size() > 0) gtk_about_dialog_set_authors(panel, authors.data());
  if (!about.credits.empty()) {
    const char* credits[] = {about.credits.c_str(), nullptr};
    gtk_about_dialog_add_credit_section(panel, "Credits", credits);
  }
  if (logo) gtk_about_dialog_set_logo(panel, logo.get());
  // Keeps the panel above its window; without a parent it stands alone.
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  // Closing the panel sends a response, and destroying it then is what releases it, as nothing
  // here keeps a reference.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace trelmark::platform::gtk
