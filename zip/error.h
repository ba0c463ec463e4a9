// Failures of the ZIP layer: a kind and the fixed text that names the fault
// ("Invalid Central Directory header", "Invalid checksum", ...).
#pragma once

#include <string>

#include "common/error.h"

namespace veltro::zip {

enum class ErrorKind { Io, InvalidArchive, UnsupportedArchive, FileNotFound };

class ZipError : public Error {
public:
    ZipError(ErrorKind kind, std::string text)
        : Error(text.empty() ? "file not found" : text), kind_(kind), text_(std::move(text)) {}

    ErrorKind kind() const { return kind_; }
    // The bare text; empty for FileNotFound.
    const std::string& text() const { return text_; }

private:
    ErrorKind kind_;
    std::string text_;
};

}  // namespace veltro::zip
