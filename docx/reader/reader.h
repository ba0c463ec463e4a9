// Reading a DOCX package into the element model.
//
// parse_docx_package opens the ZIP container from memory, follows the
// package relationships to the main document, reads the document, its
// styles, numbering, footnotes and endnotes, loads the pictures (of the
// body, its insertions and the notes) and resolves hyperlink targets, and
// keeps the theme part as text. Every failure of the package is a
// ReaderFailure carrying a ReaderError; a few broken internal expectations
// (a picture or hyperlink id missing from the relationships) stop with a
// plain veltro::Error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"
#include "docx/documents.h"

namespace veltro::docx {

enum class ReaderErrorKind {
    ZipError,
    NumError,
    NumFloatError,
    TypeError,
    XMLReadError,
    DocumentNotFoundError,
    DocumentRelsNotFoundError,
    DocumentStylesNotFoundError,
    DocumentNumberingsNotFoundError,
    Unknown,
};

enum class ZipErrorKind { Io, InvalidArchive, UnsupportedArchive, FileNotFound };
enum class IntErrorKind { Empty, InvalidDigit, PosOverflow, NegOverflow, Zero };
enum class FloatErrorKind { Empty, Invalid };
enum class TypeErrorKind { FromStrError, Unknown };

struct ReaderError {
    ReaderErrorKind kind = ReaderErrorKind::Unknown;
    ZipErrorKind zip = ZipErrorKind::Io;                   // ZipError
    std::string zip_message;                               // ZipError: Io, InvalidArchive, UnsupportedArchive
    IntErrorKind int_kind = IntErrorKind::Empty;           // NumError
    FloatErrorKind float_kind = FloatErrorKind::Invalid;   // NumFloatError
    TypeErrorKind type_kind = TypeErrorKind::FromStrError;  // TypeError
    // What went wrong where, for diagnostics (an XML parser message with its
    // line and column, the element that lacked a value...). Not part of the
    // debug text.
    std::string detail;

    static ReaderError zip_error(ZipErrorKind zip, std::string message = {});
    static ReaderError num_error(IntErrorKind kind);
    static ReaderError num_float_error(FloatErrorKind kind);
    static ReaderError type_error(TypeErrorKind kind);
    static ReaderError xml_read_error(std::string detail = {});
    static ReaderError of(ReaderErrorKind kind);
};

// "ZipError(FileNotFound)", "ZipError(InvalidArchive(\"Invalid zip header\"))",
// "NumError(ParseIntError { kind: InvalidDigit })", "XMLReadError", ...
std::string debug_text(const ReaderError& error);

// The exception raised by the reader; what() is the debug text.
class ReaderFailure : public Error {
public:
    explicit ReaderFailure(ReaderError error);
    const ReaderError& error() const { return error_; }

private:
    ReaderError error_;
};

struct ReaderLimits {
    std::uint64_t max_entry_size = 256ull << 20;    // uncompressed bytes of one entry
    std::uint64_t max_package_size = 1ull << 30;    // uncompressed bytes of the whole package
};

DocxPackage parse_docx_package(std::string_view bytes);
DocxPackage parse_docx_package(std::string_view bytes, const ReaderLimits& limits);

}  // namespace veltro::docx
