// libcurl, and the few OpenSSL calls of the extra-CA hook, loaded when the updater first needs them.
#pragma once

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/Result.h"

namespace trelmark::update {

// The functions the updater calls, with the libraries' own signatures. libcurl and OpenSSL bring a dozen
// libraries with them; loaded with the executable they would lengthen every start, for a check that runs seconds
// later.
struct CurlLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&SSL_CTX_get_cert_store) ssl_ctx_get_cert_store;
  decltype(&X509_STORE_add_cert) x509_store_add_cert;
  decltype(&X509_free) x509_free;
  decltype(&BIO_new_mem_buf) bio_new_mem_buf;
  decltype(&BIO_free) bio_free;
  decltype(&PEM_read_bio_X509) pem_read_bio_x509;
};

// Loads the libraries and initialises libcurl once; every later call gives the same result. Safe from any thread.
Result<const CurlLibrary*> curl_library();

}  // namespace trelmark::update
