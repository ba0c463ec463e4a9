// System errors: errno with its kind name, in a display form
// "{message} (os error {n})" and a structured form
// `Os { code: n, kind: Kind, message: "..." }`. An error the program raises
// itself has no code, a kind and text of its own, and the forms "{message}"
// and `Custom { kind: Kind, error: "..." }`.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace veltro {

struct SysError {
    int code = 0;  // errno; 0 with own_kind set for an error of the program's own
    // The kind name and text where they are not the system's for `code`.
    std::string own_kind{};
    std::string own_message{};

    std::string_view kind() const;     // NotFound, PermissionDenied, ...
    std::string message() const;       // strerror text
    std::string display() const;       // "No such file or directory (os error 2)"
    std::string structured() const;    // Os { code: 2, kind: NotFound, message: "..." }

    // Custom { kind: InvalidData, error: "stream did not contain valid UTF-8" }
    static SysError invalid_utf8();
};

// The kind name of an errno value; "Uncategorized" for unknown codes.
std::string_view errno_kind(int code);

// The current errno as a SysError.
SysError last_sys_error();

// The Windows sharing violation (system error 32) as that system reports it,
// for tests of a locked file (which this system cannot produce).
SysError sharing_violation();

// A failure caused by the system; what() is `context` followed by the
// display form of the error.
class SysFailure : public Error {
public:
    SysFailure(const std::string& message, SysError error) : Error(message), error_(std::move(error)) {}
    // what() is the display form of the error.
    explicit SysFailure(SysError error) : Error(error.display()), error_(std::move(error)) {}
    const SysError& sys_error() const { return error_; }

private:
    SysError error_;
};

}  // namespace veltro
