/*
 * Carries an event from any thread into a call of the page's dispatcher. emit() delivers at once
 * on the main thread and queues otherwise; deliver() checks the page and starts the script, and
 * delivered() reports the outcome to the observer. All of them work on one shared Target, whose
 * view is cleared when delivery must stop.
 */
#include "desktop/shell/page_events.h"

#include "desktop/shell/assets.h"
#include "desktop/shell/main_thread.h"

namespace veltro::desktop::shell {

struct PageEvents::Target {
    WebKitWebView* view = nullptr;  // none once detached
    std::function<void(const std::string&, bool)> observer;
};

namespace {

constexpr const char* kDispatch =
    "return window.__penloft ? window.__penloft.emit(name, JSON.parse(payload)) === true : false;";

struct Delivery {
    std::shared_ptr<PageEvents::Target> target;
    std::string name;
};

void delivered(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // A script that failed gives no value, so it counts as not taken, like a result that is not a
    // boolean.
    const bool taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    if (delivery->target->observer) delivery->target->observer(delivery->name, taken);
}

void deliver(const std::shared_ptr<PageEvents::Target>& target, const std::string& name, const std::string& payload) {
    assert_main_thread("an event towards the page");
    WebKitWebView* view = target->view;
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    // Checked at delivery, not in emit(), because the view may have been detached or shown another
    // page while the event was queued.
    if (!page || !is_app_uri(page)) return;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
    webkit_web_view_call_async_javascript_function(view, kDispatch, -1, g_variant_builder_end(&args), nullptr,
                                                   nullptr, nullptr, delivered, new Delivery{target, name});
}

}  // namespace

PageEvents::PageEvents(WebKitWebView* view) : target_(std::make_shared<Target>()) { target_->view = view; }

PageEvents::~PageEvents() { target_->view = nullptr; }

void PageEvents::emit(std::string_view name, std::string payload_json) {
    if (on_main_thread()) {
        deliver(target_, std::string(name), payload_json);
        return;
    }
    // Captures the Target rather than this, so a task that outlives the PageEvents finds a null
    // view and drops the event.
    post_to_main([target = target_, name = std::string(name), payload = std::move(payload_json)] {
        deliver(target, name, payload);
    });
}

void PageEvents::on_delivered(std::function<void(const std::string&, bool)> observer) {
    target_->observer = std::move(observer);
}

void PageEvents::detach() { target_->view = nullptr; }

}  // namespace veltro::desktop::shell
