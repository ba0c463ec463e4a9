// Message texts of the engine alone; those both programs raise, and the
// needles that classify_error looks for, are in common/messages.h.
#pragma once

#include <string_view>

namespace veltro::messages {

inline constexpr std::string_view kWrongCommand = "Wrong command";
inline constexpr std::string_view kMissingArgument = "The following required argument was not provided: ";
inline constexpr std::string_view kIoError = "Failed to {} file: {} (kind: {})";
inline constexpr std::string_view kOutOfMemory = "out of memory";
inline constexpr std::string_view kCreateOutput = "Failed to create output file {}: {}";
inline constexpr std::string_view kWriteDocx = "Failed to write DOCX file {}: {}";
inline constexpr std::string_view kImportSuccess = "Successfully created DOCX file: {}\n";

// Prefixes of the structured input/output failures.
inline constexpr std::string_view kReadInputFailed = "I/O error while reading the input: ";
inline constexpr std::string_view kReadStdinFailed = "I/O error while reading standard input: ";
inline constexpr std::string_view kWriteOutputFailed = "I/O error while writing the output: ";
inline constexpr std::string_view kWriteStdoutFailed = "Failed to write to standard output: ";

inline constexpr std::string_view kInvalidArgumentUtf8 = "Argument {} is not valid UTF-8 (first invalid byte at offset {})";

}  // namespace veltro::messages
