#include "desktop/shell/asset_scheme.h"

#include <string>

#include <libsoup/soup.h>

#include "desktop/shell/page_policy.h"

namespace veltro::desktop::shell {

namespace {

struct SchemeData {
    AssetTable assets;
};

void fail_not_found(WebKitURISchemeRequest* request, const char* uri) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page: %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const AssetTable assets = static_cast<SchemeData*>(data)->assets;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const std::optional<std::string> path = asset_path_of(uri);
    const Asset* asset = path ? find_asset(assets, *path) : nullptr;
    if (!asset) {
        fail_not_found(request, uri);
        return;
    }
    const std::string_view type = mime_type_of(asset->path);
    // The stream reads the asset's bytes where they lie. The null destroy function means nothing
    // frees them afterwards.
    GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(),
                                                               static_cast<gssize>(asset->bytes.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    g_object_unref(stream);
    // A string_view need not end in a zero byte, so the type is copied to a std::string that lives
    // until the call returns.
    webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // With nosniff the web view takes the type from the headers, not from
    // the response's own content type: a style sheet without it is dropped.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_set_content_type(headers, std::string(type).c_str(), nullptr);
    if (type.starts_with("text/html")) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    std::string(content_security_policy()).c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, AssetTable assets) {
    const std::string scheme(kAppScheme);
    // The last argument deletes the SchemeData when WebKit drops the registration, so it must not
    // be deleted anywhere else.
    webkit_web_context_register_uri_scheme(
        context, scheme.c_str(), serve, new SchemeData{assets},
        [](gpointer data) { delete static_cast<SchemeData*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace veltro::desktop::shell
