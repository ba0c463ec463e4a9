/*
 * Loads libcurl with dlopen and fills a table of function pointers, so callers reach the library
 * through that table. The process-wide entry point opens the library, initialises it and keeps the
 * outcome for later calls.
 */
#include "telemetry/curl_api.h"

#include "common/dynamic_symbol.h"

#include <dlfcn.h>

#include <memory>

namespace veltro {

const CurlApi* open_curl_api(const char* soname) {
    // Never closed: an upload thread may still use it while the process exits.
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    auto api = std::make_unique<CurlApi>();
    const bool complete = look_up_symbol(library, "curl_global_init", api->global_init) &&
                          look_up_symbol(library, "curl_easy_init", api->easy_init) &&
                          look_up_symbol(library, "curl_easy_setopt", api->easy_setopt) &&
                          look_up_symbol(library, "curl_easy_perform", api->easy_perform) &&
                          look_up_symbol(library, "curl_easy_getinfo", api->easy_getinfo) &&
                          look_up_symbol(library, "curl_easy_cleanup", api->easy_cleanup) &&
                          look_up_symbol(library, "curl_slist_append", api->slist_append) &&
                          look_up_symbol(library, "curl_slist_free_all", api->slist_free_all);
    if (!complete) {
        ::dlclose(library);
        // No partly filled table gets out: the unique_ptr frees it here.
        return nullptr;
    }
    return api.release();
}

const CurlApi* curl_api() {
    // A local static is initialised once, even when threads arrive together, so a failure is kept
    // as well and not tried again.
    static const CurlApi* const api = [] () -> const CurlApi* {
        const CurlApi* opened = open_curl_api(kCurlLibrary);
        // The null test has to come first, as global_init is read from the table.
        if (opened == nullptr || opened->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return opened;
    }();
    return api;
}

}  // namespace veltro
