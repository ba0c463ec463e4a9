// What the core needs of the world around it: native dialogs, events
// towards the page, the settings store and telemetry.
// The shell implements them; tests use the fakes of desktop/core/fakes.h.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltro::desktop {

// One named filter of a file dialog: extensions without the dot.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
    friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

// What a dialog reports for the chosen entry: a file-system path, or an
// address for an entry it knows only as a URL.
struct ChosenPath {
    std::string path;
};
struct ChosenUrl {
    std::string url;
};
using DialogEntry = std::variant<ChosenPath, ChosenUrl>;

// Native file dialogs. Both block the calling worker until the dialog
// closes; nothing means the user cancelled.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A single existing file, with the filters in the order given.
    virtual std::optional<DialogEntry> choose_file_to_open(std::span<const FileFilter> filters) = 0;
    // A file to write, proposing `file_name`.
    virtual std::optional<DialogEntry> choose_file_to_save(std::string_view file_name, const FileFilter& filter) = 0;
};

// Events towards the page: a name and its payload as JSON text. Called
// from any thread (the sink hands the event to the page's thread); delivery
// failures are the sink's to drop.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view name, std::string payload_json) = 0;
};

// Where the seven settings live: values as texts under their stored names
// ("WrapParagraphs", ...). Implementations keep no copy between calls.
class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;
    // The values the store holds; nothing when it cannot be read at all.
    // Values that are missing or not texts are left out.
    virtual std::optional<std::map<std::string, std::string>> read_values() = 0;
    // Stores the values in order; an error text on failure.
    virtual std::optional<std::string> write_values(std::span<const std::pair<std::string_view, std::string>> values) = 0;
};

// Usage telemetry: telemetry_port.h (its events carry JSON values, which
// only the places that make events need).
class Telemetry;

}  // namespace veltro::desktop
