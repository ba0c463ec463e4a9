// Guarded calls into the conversion library: the forced-failure switch is
// tested first, every failure the library raises is caught, written to
// standard error as "Veltro panic: {}", and returned as a CommandFailure
// whose message is the support message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/error.h"
#include "common/messages.h"
#include "convert/reader/reader.h"
#include "convert/writer/context.h"
#include "convert/writer/counts.h"
#include "desktop/core/failure.h"
#include "desktop/core/settings.h"
#include "docx/documents.h"
#include "docx/package_writer.h"
#include "markdown/formatter.h"
#include "model/ast.h"

namespace veltro::desktop {

template <class T>
using Guarded = std::variant<T, CommandFailure>;

inline constexpr std::string_view kForceErrorVariable = "PENLOFT_FORCE_ERROR";
inline constexpr std::string_view kSimulatedFailure = messages::kSimulatedFailure;
inline constexpr std::string_view kUnknownPanic = messages::kUnknownPanic;

// True when PENLOFT_FORCE_ERROR is set to valid UTF-8 (read on every call).
bool forced_failure_requested();

// The failure of a caught exception, reported on standard error.
CommandFailure caught_failure(std::string_view failure_text, std::string_view support_address);

// Runs `call`, catching whatever it raises (no forced failure).
template <class T, class F>
Guarded<T> caught_call(std::string_view support_address, F&& call) {
    std::string failure_text;
    try {
        return call();
    } catch (const std::exception& e) {
        failure_text = e.what();
    } catch (...) {
    }
    if (failure_text.empty()) failure_text = kUnknownPanic;
    return caught_failure(failure_text, support_address);
}

// Runs `call` under the guard: the forced-failure switch first.
template <class T, class F>
Guarded<T> guarded_call(std::string_view support_address, F&& call) {
    return caught_call<T>(support_address, [&]() -> T {
        if (forced_failure_requested()) throw Error(std::string(kSimulatedFailure));
        return call();
    });
}

Guarded<Pandoc> guarded_pandoc_from_json(std::string_view json, std::string_view support_address);

// The document of a DOCX file's bytes, read as the command line reads them
// (a big one a body child at a time). Pictures are written below
// `directory` in the folder `media`, `before_media` called before each. A
// package that cannot be parsed fails with "Failed to parse DOCX: {}" as it
// is, not as a caught failure; under the forced-failure switch the package
// is parsed first, so that a damaged file still reports its damage.
Guarded<Pandoc> guarded_read_docx(std::string package_bytes, const std::filesystem::path& directory,
                                  const std::string& media, const convert::BeforeMedia& before_media,
                                  std::string_view support_address);

Guarded<Pandoc> guarded_read_markdown(std::string_view markdown, bool preserve_html, std::string_view support_address);

// FormatOptions from the settings, each switch on for one exact text.
FormatOptions format_options(const Settings& settings);

Guarded<std::string> guarded_format_markdown(Pandoc document, const Settings& settings,
                                             std::string_view support_address);

// write_docx on the default template with math on and the settings'
// citation style (none when empty), local pictures read as the command
// line's write reads them (relative to `base_folder`, wherever they lie),
// then the serialised parts. Pictures the document names by reference come
// from `pictures`; what the writer counts is added to `counts`.
Guarded<docx::DocxParts> guarded_write_docx(Pandoc document, const Settings& settings,
                                            const std::filesystem::path& base_folder,
                                            std::string_view support_address,
                                            const convert::KnownPictures& pictures = {},
                                            convert::WriterCounts* counts = nullptr);

}  // namespace veltro::desktop
