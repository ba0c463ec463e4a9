/*
 * Turns tracked events into queued envelope lines and keeps the in-memory state and the on-disk
 * opt-out marker in step. An event passes from telemetry_track through track_event, which builds
 * the line under the shared lock, to queue_event_line, which writes it and requests an upload once
 * the lock is released. The flag in memory and the marker must both allow an event, and events are
 * refused until telemetry_init has filled the state. The mutex is not recursive, so code running
 * inside with_state must not track events itself.
 */
#include "telemetry/telemetry.h"

#include <sys/random.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>
#include <random>

#include "common/ascii.h"
#include "common/unicode_space.h"
#include "common/utf8.h"
#include "telemetry/folder.h"
#include "telemetry/queue.h"
#include "telemetry/settings.h"

namespace veltro {
namespace {

using Clock = std::chrono::system_clock;

// The state and its lock; never destroyed, since a detached upload thread
// may still run while the process exits. A throw while the lock is held
// poisons it for the rest of the process.
struct Shared {
    std::mutex mutex;
    bool poisoned = false;
    std::optional<TelemetryState> state;
};

Shared& shared() {
    static Shared* s = new Shared;
    return *s;
}

// Runs f on the state under the lock and swallows whatever it throws. After one throw, later calls
// return without running f, so callers start with an empty line or `created` false, which is what
// they then see.
template <class F>
void with_state(F&& f) {
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    if (s.poisoned) return;
    try {
        f(s.state);
    } catch (...) {
        s.poisoned = true;
    }
}

std::uint64_t seconds_since_1970(Clock::time_point time) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// A piece of a version: ASCII digits whose value fits in 32 bits, else 0.
std::uint32_t version_number(std::string_view piece) {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // from_chars stops quietly at the first non-digit, so the end check is what turns "2x" into 0.
    // An empty piece and 4294967296, one above the 32-bit maximum, fail through ec.
    return ec == std::errc() && end == piece.data() + piece.size() ? value : 0;
}

// Unsigned decimal with an optional "+", fitting in 64 bits.
std::optional<std::uint64_t> install_time_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // One "+" at most is dropped, so "+17" reads as 17 while "+" and "++17" are refused here.
    if (text.empty() || !ascii::is_digit(text.front())) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Queues an accepted line, or tracks its oversize replacement.
void queue_event_line(std::string_view event, const std::string& line, bool may_replace);

// The enabled check and the build share one hold of the lock, so the flag cannot be switched off
// between them. An empty line afterwards means the event was refused or could not be serialised,
// and it is dropped silently.
void track_event(std::string_view event, EventProperties properties, bool may_replace) {
    std::optional<std::string> line;
    with_state([&](std::optional<TelemetryState>& state) {
        // take_run_telemetry() below is reached only once these checks pass, so a refused event
        // leaves the run context for a later one.
        if (!state || !state->enabled || !telemetry_is_enabled()) return;
        line = telemetry_event_line(*state, event, std::move(properties), take_run_telemetry(),
                                    telemetry_instrumentation_key(), Clock::now());
    });
    if (line) queue_event_line(event, *line, may_replace);
}

void queue_event_line(std::string_view event, const std::string& line, bool may_replace) {
    if (line.size() <= kMaxEnvelopeBytes) {
        (void)append_telemetry_line(line);
        request_telemetry_upload();
        return;
    }
    // The replacement is tracked with may_replace false, so one that is itself oversize is dropped
    // instead of recursing without end. It passes through track_event and is checked against the
    // flag and the marker again.
    if (!may_replace) return;
    EventProperties replacement;
    replacement.emplace("original_event", truncate_chars(event, kMaxDroppedEventNameChars));
    replacement.emplace("original_size_bytes", line.size());
    track_event("event_dropped_oversize", std::move(replacement), false);
}

void track_installed(const std::string& client) {
    EventProperties properties;
    properties.emplace("client", client);
    telemetry_track("app_installed", std::move(properties));
}

bool path_boundary(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || std::strchr("\"'`()[]{}<>|=,;:", c) != nullptr;
}

bool starts_absolute_path(std::string_view rest) {
    if (rest.starts_with('/') || rest.starts_with("~/") || rest.starts_with("\\\\")) return true;
    return rest.size() >= 3 && ascii::is_letter(rest[0]) && rest[1] == ':' && (rest[2] == '\\' || rest[2] == '/');
}

// End of an absolute path starting at `from`: paths may hold spaces, so it
// runs to the next place that ends a path in a message.
std::size_t absolute_path_end(std::string_view text, std::size_t from) {
    std::size_t i = from + 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (std::strchr("\"'`\n\r\t<>|)]", c) != nullptr) break;
        const std::string_view rest = text.substr(i);
        // A colon ends the path only before a space, a line feed or the end of the text, so the
        // one in "C:\x" stays inside. In "/tmp/x y/out.docx: Permission denied" the space is kept
        // and the path stops at ": ".
        if (c == ':' && (rest.size() == 1 || rest[1] == ' ' || rest[1] == '\n')) break;
        if (rest.starts_with(" (") || rest.starts_with(", ") || rest.starts_with(" is not ")) break;
    }
    return i;
}

// A word naming a file: holds a slash or a backslash, or ends in an
// extension of two to ten letters and digits (one a letter at least).
bool looks_like_file(std::string_view word) {
    // Capitals around a slash name things ("ZIP/DOCX"), not files.
    const bool capitals = word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/") == std::string_view::npos;
    if (!capitals && word.find_first_of("/\\") != std::string_view::npos) return true;
    const std::size_t dot = word.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = word.substr(dot + 1);
    if (ext.size() < 2 || ext.size() > 10) return false;
    bool letter = false;
    for (const char c : ext) {
        if (!ascii::is_alnum(c)) return false;
        letter = letter || ascii::is_letter(c);
    }
    return letter;
}

// Paths found by their form: absolute ones, and words that look like file
// names.
std::string redact_path_words(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // A word is tested only from its first character. This branch copies what the previous
        // match left over, such as the last full stop in "see notes.md.", which word_end excludes.
        if (i > 0 && !path_boundary(text[i - 1])) {
            out += text[i++];
            continue;
        }
        const std::string_view rest = text.substr(i);
        // Tested before the word rule, since an absolute path may hold spaces that would split it
        // into several words.
        if (starts_absolute_path(rest)) {
            out += "<path>";
            i = absolute_path_end(text, i);
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !path_boundary(text[end]) && text[end] != '"') ++end;
        // Trailing punctuation belongs to the sentence.
        std::size_t word_end = end;
        while (word_end > i && std::strchr(".,;:)]}", text[word_end - 1]) != nullptr) --word_end;
        const std::string_view word = text.substr(i, word_end - i);
        if (!word.empty() && looks_like_file(word)) {
            out += "<path>";
            i = word_end;
        } else if (end > i) {
            out.append(text.substr(i, end - i));
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

std::string normalize_version(std::string_view version) {
    version = trim_unicode_space(version);
    std::uint32_t numbers[4] = {0, 0, 0, 0};
    std::size_t index = 0;
    std::size_t start = 0;
    while (index < 4) {
        const std::size_t end = version.find_first_of("+-.", start);
        numbers[index++] = version_number(version.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) + "." +
           std::to_string(numbers[3]);
}

std::optional<TelemetryId> parse_telemetry_id_file(std::string_view bytes) {
    if (!utf8::is_valid(bytes)) return std::nullopt;
    const std::size_t first_end = bytes.find('\n');
    if (first_end == std::string_view::npos) return std::nullopt;
    const std::string_view id = trim_unicode_space(bytes.substr(0, first_end));
    if (id.empty()) return std::nullopt;
    std::string_view second = bytes.substr(first_end + 1);
    if (const std::size_t end = second.find('\n'); end != std::string_view::npos) second = second.substr(0, end);
    const auto time = install_time_number(trim_unicode_space(second));
    if (!time) return std::nullopt;
    return TelemetryId{std::string(id), *time};
}

std::string new_telemetry_id() {
    unsigned char b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        const ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // A failed getrandom call may leave the array partly filled; all 16 bytes are then drawn anew.
    if (got < sizeof b) {
        std::random_device device;
        for (unsigned char& byte : b) byte = static_cast<unsigned char>(device());
    }
    // The high four bits of byte 6 become the version and the top two bits of byte 8 the variant:
    // 0xAB turns into 0x4B in the first, 0xFF into 0xBF in the second.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 0x0F];
    }
    return out;
}

TelemetryId load_telemetry_id(bool& created) {
    const auto dir = telemetry_data_dir();
    const auto path = dir / kTelemetryIdFile;
    if (const auto bytes = read_private_file(path)) {
        if (auto id = parse_telemetry_id_file(*bytes)) {
            created = false;
            return *id;
        }
    }
    TelemetryId fresh{new_telemetry_id(), seconds_since_1970(Clock::now())};
    // Both results are ignored: `created` is set and the id is used even if it could not be
    // stored.
    if (create_private_dir(dir)) (void)replace_private_file(path, fresh.id + "\n" + std::to_string(fresh.install_time));
    created = true;
    return fresh;
}

bool telemetry_is_enabled() {
    std::error_code ec;
    // The error_code overload returns false instead of throwing, so a marker whose presence cannot
    // be determined counts as absent.
    return !std::filesystem::exists(telemetry_data_dir() / kTelemetryDisabledFile, ec);
}

void persist_telemetry_enabled(bool enabled) {
    const auto dir = telemetry_data_dir();
    if (enabled) {
        remove_file_quietly(dir / kTelemetryDisabledFile);
        return;
    }
    // The marker is written before the queue is removed, so a process that checks for it from then
    // on adds no new event.
    if (create_private_dir(dir)) (void)replace_private_file(dir / kTelemetryDisabledFile, "");
    remove_telemetry_queue_files();
}

namespace {

// The stored id (or a fresh one, then `created`) into the state.
void take_telemetry_id(TelemetryState& state, bool& created) {
    TelemetryId id = load_telemetry_id(created);
    state.telemetry_id = std::move(id.id);
    state.install_time = id.install_time;
}

}  // namespace

void telemetry_init(std::string_view client, std::string_view version) {
    bool created = false;
    std::string client_name(client);
    with_state([&](std::optional<TelemetryState>& state) {
        if (state) return;
        TelemetryState fresh;
        fresh.client = client_name;
        fresh.version = normalize_version(version);
        fresh.enabled = telemetry_is_enabled();
        if (fresh.enabled) take_telemetry_id(fresh, created);
        state = std::move(fresh);
    });
    // Tracking locks the same mutex, so this waits until with_state has returned.
    if (created) track_installed(client_name);
}

void telemetry_track(std::string_view event, EventProperties properties) {
    try {
        track_event(event, std::move(properties), true);
    } catch (...) {
    }
}

void telemetry_set_enabled(bool enabled) {
    try {
        if (!enabled) {
            // The opt-out event is built and the flag turned off in one step,
            // so no event of this process follows it.
            std::optional<std::string> line;
            with_state([&](std::optional<TelemetryState>& state) {
                if (!state) return;
                // On a second opt-out the flag is already off, so no second event is built; the
                // marker is still written again below.
                if (state->enabled && telemetry_is_enabled()) {
                    line = telemetry_event_line(*state, "telemetry_disabled", {}, take_run_telemetry(),
                                                telemetry_instrumentation_key(), Clock::now());
                }
                state->enabled = false;
            });
            // Appended directly, since track_event would refuse it now that the flag is off. The
            // flush must follow the append and come before persist_telemetry_enabled, which
            // removes the queue.
            if (line && line->size() <= kMaxEnvelopeBytes) (void)append_telemetry_line(*line);
            telemetry_flush();
            persist_telemetry_enabled(false);
            return;
        }
        // The marker goes first: tracking checks it as well as the flag, so "app_installed" below
        // would otherwise be refused.
        persist_telemetry_enabled(true);
        bool created = false;
        std::string client;
        with_state([&](std::optional<TelemetryState>& state) {
            if (!state) return;
            state->enabled = true;
            // Set-up with telemetry off skipped the id, so it is loaded now; an id already in the
            // state is kept.
            if (state->telemetry_id.empty()) take_telemetry_id(*state, created);
            client = state->client;
        });
        if (created) track_installed(client);
    } catch (...) {
    }
}

std::optional<TelemetryState> telemetry_state() {
    // Locks directly instead of through with_state, so a copy is returned even after a throw has
    // poisoned the state.
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    return s.state;
}

void reset_telemetry_for_testing() {
    telemetry_wait_for_uploads();
    Shared& s = shared();
    std::lock_guard lock(s.mutex);
    s.state.reset();
    // Without this, with_state would go on skipping its work in the tests that follow a poisoned
    // one.
    s.poisoned = false;
}

std::optional<std::string> telemetry_event_line(const TelemetryState& state, std::string_view event,
                                                EventProperties properties, RunTelemetryContext context,
                                                std::string_view instrumentation_key, Clock::time_point now) {
    // try_emplace leaves existing keys alone, so the event's own values win over the run context,
    // and both win over the defaults added below.
    for (auto& [key, value] : context) properties.try_emplace(key, std::move(value));
    // Done after the merge, so an "error" that came from the run context has its paths replaced
    // too; a value that is not a string stays as it is.
    if (const auto error = properties.find("error"); error != properties.end() && error->second.is_string())
        error->second = redact_paths(error->second.get_ref<const std::string&>());
    properties.try_emplace("client", state.client);
    properties.try_emplace("platform", kTelemetryPlatform);
    if (!properties.contains("tenure_secs")) {
        const std::uint64_t seconds = seconds_since_1970(now);
        // The clamp covers a clock that was set back: installed at 42, an event at 100 gives 58,
        // while one at 40 gives 0 rather than wrapping.
        properties.emplace("tenure_secs", seconds > state.install_time ? seconds - state.install_time : 0);
    }
    try {
        const EnvelopeSource source{instrumentation_key, state.telemetry_id, state.version, now};
        return serialize_envelope(build_telemetry_envelope(source, event, properties));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not valid UTF-8
    }
}

std::string redact_paths(std::string_view text) {
    // The first of the messages that end in a path: all after it is the path.
    std::size_t path_at = std::string_view::npos;
    // The cut falls after the earliest match. In "Input folder does not exist: Plans (2024):
    // final, v2" everything from "Plans" on becomes one "<path>", although the word rules alone
    // would let it through.
    for (const std::string_view message : kMessagesEndingInUserPath)
        if (const std::size_t at = text.find(message); at != std::string_view::npos)
            path_at = std::min(path_at, at + message.size());
    if (path_at == std::string_view::npos || path_at == text.size()) return redact_path_words(text);
    // The part before the cut is still scanned, as it may hold a path of its own.
    return redact_path_words(text.substr(0, path_at)) + "<path>";
}

}  // namespace veltro
