// The needles that classify_error looks for, and the message texts that both
// programs raise. Kept in one place: the wording is part of the error
// contract. The engine's own texts are in engine/messages.h.
#pragma once

#include <array>
#include <string_view>

namespace veltro::messages {

// Category names.
inline constexpr std::string_view kFileLocked = "file-locked";
inline constexpr std::string_view kInvalidMarkdown = "invalid-markdown-format";
inline constexpr std::string_view kInvalidDocx = "invalid-docx-format";
inline constexpr std::string_view kFileNotFound = "file-not-found";
inline constexpr std::string_view kPermissionDenied = "permission-denied";
inline constexpr std::string_view kUnknown = "unknown";

// Sharing violation (Windows system error 32) in its display and structured
// forms and in the system's own text in several languages.
inline constexpr std::string_view kOsError32 = "os error 32";
inline constexpr std::string_view kCode32 = "code: 32,";
inline constexpr std::array<std::string_view, 9> kFileLockedNeedles = {
    kOsError32,
    kCode32,
    "used by another process",
    "ne peut pas accéder au fichier car ce fichier est utilisé par un autre processus",
    "används av en annan process",
    "另一个程序正在使用此文件",
    "另一個程序使用",
    "не может получить доступ к файлу, так как этот файл занят другим процессом",
    "別のプロセスが使用中",
};
// errno 32 on Linux is EPIPE: these forms of it are not a locked file.
inline constexpr std::string_view kBrokenPipeDisplayPrefix = "Broken pipe (";
inline constexpr std::string_view kBrokenPipeStructuredSuffix = " kind: BrokenPipe";

inline constexpr std::string_view kNotValidMarkdown = "is not a valid Markdown file";
inline constexpr std::string_view kParseDocx = "Failed to parse DOCX: {}";
// Texts that end with a path the user gave (telemetry redacts what follows).
inline constexpr std::string_view kInputFolderMissing = "Input folder does not exist: {}";
inline constexpr std::string_view kInputNotFolder = "Input path is not a directory: {}";

inline constexpr std::array<std::string_view, 7> kInvalidDocxNeedles = {
    "ZipError",
    "Could not find central directory end",
    "Invalid zip header",
    "Failed to parse DOCX",
    "ParseIntError",
    "ParseFloatError",
    "Error parsing XML: an unknown namespace prefix",
};

inline constexpr std::array<std::string_view, 3> kFileNotFoundNeedles = {
    "kind: NotFound",
    "system cannot find the file specified",
    "No such file or directory",
};

inline constexpr std::array<std::string_view, 4> kPermissionDeniedNeedles = {
    "kind: PermissionDenied",
    "Operation not permitted",
    "Access is denied",
    "Permission denied",  // the Linux text of EACCES
};

// Failures of both programs.
inline constexpr std::string_view kSimulatedFailure = "Simulated conversion failure for diagnostics testing";
inline constexpr std::string_view kUnknownPanic = "Unknown panic";
inline constexpr std::string_view kLooksLikeZip = "{} is not a valid Markdown file (looks like a ZIP/DOCX archive)";
inline constexpr std::string_view kContainsNul = "{} is not a valid Markdown file (contains null bytes)";
inline constexpr std::string_view kInvalidUtf8Data = "stream did not contain valid UTF-8";

}  // namespace veltro::messages
