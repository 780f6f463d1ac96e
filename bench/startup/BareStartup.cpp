// The baseline for start-up: a bare WebKitGTK program, a 1280 × 832 centred window whose web view loads one https
// page, trusting that page's server certificate up front and doing nothing else. With --sandbox its web process
// runs in the engine's sandbox, as the application's does, which shows what the sandbox's start costs.
// `bench_startup_bare [--sandbox] URL SERVER-CERT.pem`
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool sandbox = argc > 1 && std::strcmp(argv[1], "--sandbox") == 0;
  if (sandbox) {
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s [--sandbox] URL SERVER-CERT.pem\n", argv[0]);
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
  if (sandbox) webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_allow_tls_certificate_for_host(context, certificate, g_uri_get_host(uri));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 832);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
