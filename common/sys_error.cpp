/*
 * Turns an error number into a kind name, an English text and two printable forms, one for people
 * and one structured. The printable forms are built from the kind and the message, which prefer a
 * SysError's own strings and otherwise look the code up. Whether the error counts as the system's
 * or the program's own is decided by a zero code together with a non-empty own kind, and that
 * choice selects the wording.
 */
#include "common/sys_error.h"

#include <locale.h>

#include <cerrno>
#include <cstring>

#include "common/messages.h"

namespace veltro {
namespace {

// No code: the program's own error, not the system's.
bool raised_by_program(const SysError& error) { return error.code == 0 && !error.own_kind.empty(); }

}  // namespace

// The views point to string literals, so they stay valid for the whole run. EACCES and EPERM share
// one name, so the number cannot be recovered from the kind.
std::string_view errno_kind(int code) {
    switch (code) {
        case ENOENT: return "NotFound";
        case EACCES:
        case EPERM: return "PermissionDenied";
        case EEXIST: return "AlreadyExists";
        case EINTR: return "Interrupted";
        case EINVAL: return "InvalidInput";
        case EISDIR: return "IsADirectory";
        case ENOTDIR: return "NotADirectory";
        case ENOTEMPTY: return "DirectoryNotEmpty";
        case EROFS: return "ReadOnlyFilesystem";
        case ELOOP: return "FilesystemLoop";
        case ENOSPC: return "StorageFull";
        case EDQUOT: return "FilesystemQuotaExceeded";
        case EFBIG: return "FileTooLarge";
        case ENAMETOOLONG: return "InvalidFilename";
        case ENOMEM: return "OutOfMemory";
        case EPIPE: return "BrokenPipe";
        case EBUSY: return "ResourceBusy";
        case ETXTBSY: return "ExecutableFileBusy";
        case EXDEV: return "CrossesDevices";
        case EMLINK: return "TooManyLinks";
        case ESPIPE: return "NotSeekable";
        case ESTALE: return "StaleNetworkFileHandle";
        case ETIMEDOUT: return "TimedOut";
        case EAGAIN: return "WouldBlock";
        case EDEADLK: return "Deadlock";
        case ENOSYS: return "Unsupported";
        case E2BIG: return "ArgumentListTooLong";
        case ECONNREFUSED: return "ConnectionRefused";
        case ECONNRESET: return "ConnectionReset";
        case ECONNABORTED: return "ConnectionAborted";
        case ENOTCONN: return "NotConnected";
        case EADDRINUSE: return "AddrInUse";
        case EADDRNOTAVAIL: return "AddrNotAvailable";
        case ENETDOWN: return "NetworkDown";
        case ENETUNREACH: return "NetworkUnreachable";
        case EHOSTUNREACH: return "HostUnreachable";
        default: return "Uncategorized";
    }
}

// With an own kind the view points into this object, so it must not outlive the SysError or a
// change to own_kind.
std::string_view SysError::kind() const { return own_kind.empty() ? errno_kind(code) : own_kind; }

std::string SysError::message() const {
    if (!own_message.empty()) return own_message;
    // Always the untranslated text: error categories match on it, and a host
    // (GTK does at start-up) may switch the process to the user's language.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // newlocale returns a null locale on failure; the fallback below then uses the process's
    // current language.
    if (c_locale != locale_t{}) return std::string(strerror_l(code, c_locale));
    char buf[256];
    // GNU strerror_r returns the text, which may or may not be buf.
    return std::string(strerror_r(code, buf, sizeof buf));
}

std::string SysError::display() const {
    if (raised_by_program(*this)) return message();
    return message() + " (os error " + std::to_string(code) + ")";
}

std::string SysError::structured() const {
    std::string out = raised_by_program(*this)
                          ? "Custom { kind: " + own_kind + ", error: \""
                          : "Os { code: " + std::to_string(code) + ", kind: " + std::string(kind()) + ", message: \"";
    for (const char c : message()) {
        // Only quotes and backslashes are escaped, so a text a"b becomes a\"b; line breaks pass
        // through unchanged.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\" }";
    return out;
}

// Code 0 with a kind set is what selects the Custom form and drops the "(os error n)" suffix.
SysError SysError::invalid_utf8() { return SysError{0, "InvalidData", std::string(messages::kInvalidUtf8Data)}; }

// Call it straight after the failing call, since a later library call may overwrite errno.
SysError last_sys_error() { return SysError{errno}; }

// Kind and text must be given here: on Linux 32 is EPIPE, so a lookup by code would report
// BrokenPipe.
SysError sharing_violation() {
    return SysError{32, "Uncategorized", "The process cannot access the file because it is being used by another process."};
}

}  // namespace veltro
