// Events towards the page: the shell calls the page's dispatcher
//   window.__penloft.emit(name, payload)
// with the name and the payload as call arguments (data, never script
// text). Callable from any thread; delivery runs on the main thread and is
// dropped once the window is gone or while the view shows another page.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "desktop/core/ports.h"

namespace veltro::desktop::shell {

class PageEvents final : public EventSink {
public:
    explicit PageEvents(WebKitWebView* view);
    ~PageEvents() override;
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;

    // Sends the event; `payload_json` is the payload as JSON text.
    void emit(std::string_view name, std::string payload_json) override;

    // Told after each delivery whether a listener of the page took the
    // event (for logs and tests); main thread.
    void on_delivered(std::function<void(const std::string& name, bool taken)> observer);

    // Stops delivery (the window is closing). Main thread.
    void detach();

    struct Target;

private:
    std::shared_ptr<Target> target_;
};

}  // namespace veltro::desktop::shell
