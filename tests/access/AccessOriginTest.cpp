// Classifying calling pages as local or remote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/AccessOrigin.h"

namespace trelmark::bridge {
namespace {

// Checks how classify_origin sorts a page URL into a local or a remote origin, given the list of
// registered schemes. The table runs its URLs with an empty list or with one holding ipc and
// trelmark, which tells apart pages that are local by the asset origin from those that are local
// by their scheme. The last test compares whole CallOrigin values, since a remote origin also
// carries the URL text.
TEST(LocalAssetOrigin, IsTheAssetSchemeOnLocalhost) { EXPECT_EQ(local_asset_origin(), "trelmark://localhost"); }

TEST(ClassifyOrigin, LocalForTheAssetOriginAndRegisteredSchemes) {
  const std::vector<std::string> registered = {"ipc", "trelmark"};
  const std::vector<std::string> none;
  struct Case {
    const char* url;
    const std::vector<std::string>* schemes;
    bool local;
  };
  const Case cases[] = {
      {"trelmark://localhost", &none, true},
      {"trelmark://localhost/", &none, true},
      {"trelmark://localhost/index.html?x=1#top", &none, true},
      {"trelmark://localhost:8080/", &none, true},
      {"trelmark://elsewhere/", &none, false},
      {"trelmark://elsewhere/", &registered, true},
      {"ipc://localhost/", &none, false},
      {"ipc://localhost/", &registered, true},
      {"https://localhost/", &registered, false},
      {"http://localhost/", &registered, false},
      {"https://trelmark.localhost/", &registered, false},
      {"https://trelmark.in/", &registered, false},
      {"data:text/html,hi", &registered, false},
      {"about:blank", &registered, false},
      {"not a url", &registered, false},
      {"", &registered, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_origin(c.url, *c.schemes).is_local(), c.local) << c.url;
  }
}

TEST(ClassifyOrigin, RemoteCarriesTheFullUrl) {
  const std::vector<std::string> registered = {"ipc", "trelmark"};
  EXPECT_EQ(classify_origin("https://trelmark.in:8443/a/b?c=d#e", registered),
            CallOrigin::remote("https://trelmark.in:8443/a/b?c=d#e"));
  // Serialized as parsed: the host lower-cased, the default port dropped, the empty path made "/".
  EXPECT_EQ(classify_origin("HTTPS://Trelmark.IN:443", registered), CallOrigin::remote("https://trelmark.in/"));
  // Text that does not parse is carried unchanged in a remote origin.
  EXPECT_EQ(classify_origin("not a url", registered), CallOrigin::remote("not a url"));
}

}  // namespace
}  // namespace trelmark::bridge
