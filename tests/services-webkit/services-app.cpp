// The application on the GTK front-end with the test build settings, showing one page of the services test site:
// `services-site-app /page.html` has the shipped grants; `services-granted-app /page.html` also grants, for
// these tests only, the commands the site is refused (launch at login, process control, running programs and
// the page's updater commands).
#include "PageApp.h"
#include "bridge/Capability.h"
#include "bridge/NamedSet.h"
#include "config/BuildSettings.h"
#include "url/Url.h"

namespace {

using namespace trelmark;

Result<std::shared_ptr<bridge::AccessAuthority>> granted_authority() {
  auto site = url::Url::parse(config::build_settings().site_origin);
  if (!site) return std::unexpected(site.error());
  bridge::PermissionCatalog catalog = bridge::builtin_catalog();
  bridge::Capability capability = bridge::builtin_capability(site->hostname());
  for (const char* permission : {"autostart:default", "process:default", "updater:default", "shell:allow-execute",
                                 "shell:allow-spawn", "shell:allow-stdin-write", "shell:allow-kill"}) {
    capability.permissions.emplace_back(permission);
  }
  auto table = bridge::resolve_capability(catalog, capability);
  if (!table) return std::unexpected(table.error());
  return std::make_shared<bridge::AccessAuthority>(std::move(catalog), std::move(*table));
}

}  // namespace

int main(int argc, char** argv) {
  testing::run_page_app(argc, argv,
                        {[] { return std::make_shared<bridge::NamedSet>("servicestest"); },
                         TRELMARK_GRANTED ? granted_authority : bridge::make_access_authority});
}
