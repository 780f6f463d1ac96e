// Process entry: chooses the build settings and the front-end, then runs the application.
#include "base/ProcessInfo.h"
#include "config/BuildSettings.h"
#include "lib/Run.h"
#include "platform/gtk/MakePlatformGtk.h"

int main(int argc, char** argv) {
  trelmark::record_startup_arguments(argc, argv);
  trelmark::run(trelmark::config::compiled_build_settings(), trelmark::platform::gtk::make_platform);
}
