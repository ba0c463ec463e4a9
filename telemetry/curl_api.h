// libcurl loaded at run time: a process that never uploads does not pay
// for loading and relocating libcurl and the thirty libraries behind it.
#pragma once

#include <curl/curl.h>

namespace veltro {

// The libcurl functions the upload uses.
struct CurlApi {
    CURLcode (*global_init)(long flags);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL* handle);
    CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
    void (*easy_cleanup)(CURL* handle);
    curl_slist* (*slist_append)(curl_slist* list, const char* text);
    void (*slist_free_all)(curl_slist* list);
};

inline constexpr const char* kCurlLibrary = "libcurl.so.4";

// Opens the library named soname and looks up the functions; nullptr when
// it cannot be opened or lacks one of them. The library stays loaded.
const CurlApi* open_curl_api(const char* soname);

// libcurl (kCurlLibrary), opened on the first call and initialised once
// (curl_global_init); nullptr for good when it cannot be loaded or
// initialised.
const CurlApi* curl_api();

}  // namespace veltro
