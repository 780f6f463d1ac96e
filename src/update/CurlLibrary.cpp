// Loads libcurl and OpenSSL by name on first use and looks up the functions the updater calls.
#include "update/CurlLibrary.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>

#include <string>

namespace trelmark::update {
namespace {

// The file of a library by its name and ABI number, as the system's loader finds it.
std::string library_file(const char* name, int abi) {
#if defined(__APPLE__)
  return std::string("lib") + name + "." + std::to_string(abi) + ".dylib";
#else
  return std::string("lib") + name + ".so." + std::to_string(abi);
#endif
}

// libcurl's ABI number, unchanged since 7.16; OpenSSL's is the one its headers we were built with name.
constexpr int kCurlAbi = 4;

// Kept for the life of the process: nothing ever unloads them.
Result<void*> open_library(const std::string& file) {
  if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  const char* why = dlerror();
  return fail("cannot load " + file + (why ? std::string(": ") + why : std::string()));
}

template <typename Function>
Result<void> look_up(void* library, const char* name, Function& into) {
  void* symbol = dlsym(library, name);
  if (!symbol) return fail(std::string("cannot find ") + name);
  into = reinterpret_cast<Function>(symbol);
  return {};
}

Result<CurlLibrary> load() {
  void* curl = TRY(open_library(library_file("curl", kCurlAbi)));
  void* ssl = TRY(open_library(library_file("ssl", OPENSSL_SHLIB_VERSION)));
  void* crypto = TRY(open_library(library_file("crypto", OPENSSL_SHLIB_VERSION)));
  CurlLibrary api{};
  TRY(look_up(curl, "curl_global_init", api.global_init));
  TRY(look_up(curl, "curl_easy_init", api.easy_init));
  TRY(look_up(curl, "curl_easy_cleanup", api.easy_cleanup));
  TRY(look_up(curl, "curl_easy_setopt", api.easy_setopt));
  TRY(look_up(curl, "curl_easy_perform", api.easy_perform));
  TRY(look_up(curl, "curl_easy_getinfo", api.easy_getinfo));
  TRY(look_up(curl, "curl_easy_strerror", api.easy_strerror));
  TRY(look_up(curl, "curl_slist_append", api.slist_append));
  TRY(look_up(curl, "curl_slist_free_all", api.slist_free_all));
  TRY(look_up(ssl, "SSL_CTX_get_cert_store", api.ssl_ctx_get_cert_store));
  TRY(look_up(crypto, "X509_STORE_add_cert", api.x509_store_add_cert));
  TRY(look_up(crypto, "X509_free", api.x509_free));
  TRY(look_up(crypto, "BIO_new_mem_buf", api.bio_new_mem_buf));
  TRY(look_up(crypto, "BIO_free", api.bio_free));
  TRY(look_up(crypto, "PEM_read_bio_X509", api.pem_read_bio_x509));
  if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("libcurl failed to start");
  return api;
}

}  // namespace

Result<const CurlLibrary*> curl_library() {
  static const Result<CurlLibrary> loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace trelmark::update
