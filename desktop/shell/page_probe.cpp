/*
 * Polls the page with a report script and writes the answer to a file for a test to read. The
 * constructor installs a watcher script that notes the first preview paint, then starts a timer;
 * poll() asks for a report, and its callback passes the text to write_report(), which adds the
 * view's screen position and replaces the file if something changed. The timer and each pending
 * script call hold their own reference to the State, so an answer may arrive after the probe is
 * destroyed.
 */
#include "desktop/shell/page_probe.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace veltro::desktop::shell {

namespace {

// Both scripts must run in this world: the watcher leaves its penloft variables on that world's
// window object, where the report reads them.
constexpr const char* kWorld = "penloft-probe";

// Runs in the probe's world before the page: notes when the first block of
// a document (a heading, paragraph, list, table or code) reaches the screen
// (two animation frames after it is in the page).
constexpr const char* kWatcher = R"JS(
(() => {
  const seen = () => document.querySelector(".ast-content :is(h1,h2,h3,h4,h5,h6,p,li,table,pre)");
  // The report waits meanwhile: reading the page's geometry would lay the
  // page out early and hold back the frame being measured.
  const note = () => {
    window.penloftPreviewPending = true;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      window.penloftFirstPreviewPaint = Date.now();
      window.penloftPreviewPending = false;
    }));
  };
  const observer = new MutationObserver(() => {
    if (seen()) { observer.disconnect(); note(); }
  });
  observer.observe(document, { childList: true, subtree: true });
})();
)JS";

// What the page shows, as JSON text (null while a first paint is awaited).
constexpr const char* kReport = R"JS(
(() => {
  if (window.penloftPreviewPending) return null;
  const all = (s) => Array.from(document.querySelectorAll(s));
  const text = (e) => (e ? e.textContent.trim() : null);
  const box = (e) => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
  const visible = (e) => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
  return JSON.stringify({
    page: location.href,
    headings: all(".ast-content :is(h1,h2,h3,h4,h5,h6)").map(text),
    formulas: all(".ast-content .katex").length,
    formula_errors: all(".ast-content .katex-error, .ast-content .math-error").length,
    tables: all(".ast-content table").length,
    code_blocks: all(".ast-content pre").length,
    task_items: all(".ast-content .task-item").length,
    pictures: all(".ast-content img.document-image").filter((i) => i.complete && i.naturalWidth > 0).length,
    empty: document.querySelector(".empty-state") !== null,
    render_error: text(document.querySelector(".render-error-title")),
    scroll: ((c) => (c ? [c.scrollTop, c.scrollHeight, c.clientHeight] : null))(
      document.querySelector(".document-preview-container")),
    file_name: text(document.querySelector(".toolbar .file-name")),
    busy: document.querySelector(".loading-overlay") !== null,
    dialogs: all(".settings-dialog, .about-dialog, .error-dialog").map((d) => ({
      kind: d.classList[0],
      title: text(d.querySelector("h2")),
      text: text(d.querySelector(".error-dialog-text, .acknowledgments-text, .acknowledgments-error"))?.slice(0, 200) ?? null,
      reason: text(d.querySelector(".error-dialog-reason")),
      notes: all(".settings-field-warning").map(text),
      selected: all("select").map((s) => s.selectedOptions[0]?.text ?? null),
    })),
    scroll_top: document.querySelector(".document-preview-container")?.scrollTop ?? null,
    page_started: performance.timeOrigin,
    view_size: [window.innerWidth, window.innerHeight],
    buttons: all("button").filter(visible).map((b) => ({ text: b.textContent.trim() || b.title, box: box(b) })),
    first_preview_paint: window.penloftFirstPreviewPaint ?? null,
    settled: document.fonts.status === "loaded" && document.getAnimations().every((a) => a.playState !== "running"),
  });
})()
)JS";

// Wall-clock time, so "written" can be compared with the page's Date.now() and
// performance.timeOrigin, which also count milliseconds from the epoch.
long long epoch_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

struct PageProbe::State {
    AppWindow* window;
    std::string file;
    // The last report written, without its "written" time, which would make every report look new.
    std::string last;
    // A script call is under way; poll() starts no second one until it has answered.
    bool waiting = false;
    // Set when the probe is destroyed; a late answer then neither touches the window nor writes
    // the file.
    bool stopped = false;
};

namespace {

void write_report(PageProbe::State& state, const std::string& page_json) {
    WebKitWebView* view = state.window->view();
    int x = 0, y = 0;
    if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(view))) {
        gdk_window_get_origin(surface, &x, &y);
        GtkAllocation allocation;
        gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
        // A widget without a window of its own is drawn in its parent's, so the origin found above
        // is the parent's and the widget's offset is still to be added.
        if (!gtk_widget_get_has_window(GTK_WIDGET(view))) {
            x += allocation.x;
            y += allocation.y;
        }
    }
    // The page's object, with the view's place on the screen added.
    std::string report = page_json;
    // The closing brace is replaced below, so text that does not end in one is dropped. For
    // example {"a":1} with the view at 10,20 becomes {"a":1,"view_origin":[10,20]}.
    if (report.size() < 2 || report.back() != '}') return;
    report.pop_back();
    report += ",\"view_origin\":[" + std::to_string(x) + "," + std::to_string(y) + "]}";
    if (report == state.last) return;
    state.last = report;
    // Written beside the target and renamed over it, so a reader sees the old report or the new
    // one, never half of one.
    const std::string temporary = state.file + ".tmp";
    {
        // The enclosing block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temporary, std::ios::trunc);
        out << "{\"written\":" << epoch_ms() << ",\"page_state\":" << report << "}\n";
    }
    std::rename(temporary.c_str(), state.file.c_str());
}

gboolean poll(gpointer data) {
    auto* holder = static_cast<std::shared_ptr<PageProbe::State>*>(data);
    PageProbe::State& state = **holder;
    // The source stays even when the window has closed, because the destructor removes it by its
    // id.
    if (state.waiting || state.window->closed()) return G_SOURCE_CONTINUE;
    state.waiting = true;
    webkit_web_view_evaluate_javascript(
        state.window->view(), kReport, -1, kWorld, "penloft-probe.js", nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            // Takes over the reference allocated for this call and frees it on every return.
            std::unique_ptr<std::shared_ptr<PageProbe::State>> holder(
                static_cast<std::shared_ptr<PageProbe::State>*>(data));
            PageProbe::State& state = **holder;
            // Cleared before the early return below; otherwise one failed script would end the
            // polling for good.
            state.waiting = false;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            if (!value) return;
            // The report is null while a first paint is awaited, so nothing is written and the
            // next poll asks again.
            if (!state.stopped && jsc_value_is_string(value)) {
                char* text = jsc_value_to_string(value);
                write_report(state, text);
                g_free(text);
            }
            g_object_unref(value);
        },
        new std::shared_ptr<PageProbe::State>(*holder));
    return G_SOURCE_CONTINUE;
}

}  // namespace

std::unique_ptr<PageProbe> PageProbe::from_environment(AppWindow& window) {
    const char* file = std::getenv(kProbeVariable);
    if (!file || !*file) return nullptr;
    return std::make_unique<PageProbe>(window, file);
}

PageProbe::PageProbe(AppWindow& window, std::string file)
    : state_(std::make_shared<State>(State{&window, std::move(file), {}, false, false})) {
    // Injected at document start so the observer is in place before the first block appears, and
    // again in each document loaded later, such as after a reload.
    WebKitUserScript* watcher = webkit_user_script_new_for_world(
        kWatcher, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld, nullptr,
        nullptr);
    webkit_user_content_manager_add_script(window.content(), watcher);
    webkit_user_script_unref(watcher);
    // Polls every 50 ms; the destroy notify frees the timer's reference when the source is
    // removed.
    timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, 50, poll, new std::shared_ptr<State>(state_),
                                [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
}

PageProbe::~PageProbe() {
    // Stops answers still on their way; removing the timer only prevents new calls.
    state_->stopped = true;
    g_source_remove(timer_);
}

}  // namespace veltro::desktop::shell
