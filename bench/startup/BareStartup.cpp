// The baseline for start-up: a bare WebKitGTK program, a 1280 × 832 centred window whose web view loads one https
// page, trusting that page's server certificate up front and doing nothing else. With --as-application it sets the
// engine up as the application does, and nothing else of ours: the web process in the engine's sandbox, a context
// of its own whose data and cache folders are its own, cookies kept in SQLite there. That shows what those
// settings cost the engine's start.
// `bench_startup_bare [--as-application] URL SERVER-CERT.pem`
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool as_application = argc > 1 && std::strcmp(argv[1], "--as-application") == 0;
  if (as_application) {
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [--as-application] URL SERVER-CERT.pem\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], &error);
  if (!certificate) {
    std::fprintf(stderr, "%s\n", error->message);
    return 2;
  }
  GUri* uri = g_uri_parse(argv[1], G_URI_FLAGS_NONE, nullptr);
  if (!uri || !g_uri_get_host(uri)) {
    std::fprintf(stderr, "not a URL: %s\n", argv[1]);
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  if (as_application) {
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), "bench-startup-bare", nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "bench-startup-bare", nullptr);
    auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                             data_dir, "base-cache-directory", cache_dir, nullptr));
    context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    gchar* cookies = g_build_filename(data_dir, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_free(cookies);
    g_free(cache_dir);
    g_free(data_dir);
  }
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, g_uri_get_host(uri));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 832);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
