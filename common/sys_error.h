// System errors: errno with its kind name, in a display form
// "{message} (os error {n})" and a structured form
// `Os { code: n, kind: Kind, message: "..." }`.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace veltro {

struct SysError {
    int code = 0;

    std::string_view kind() const;     // NotFound, PermissionDenied, ...
    std::string message() const;       // strerror text
    std::string display() const;       // "No such file or directory (os error 2)"
    std::string structured() const;    // Os { code: 2, kind: NotFound, message: "..." }
};

// The kind name of an errno value; "Uncategorized" for unknown codes.
std::string_view errno_kind(int code);

// The current errno as a SysError.
SysError last_sys_error();

// A failure caused by the system; what() is `context` followed by the
// display form of the error.
class SysFailure : public Error {
public:
    SysFailure(const std::string& message, SysError error) : Error(message), error_(error) {}
    const SysError& sys_error() const { return error_; }

private:
    SysError error_;
};

}  // namespace veltro
