// Reading a DOCX package into the element model.
//
// parse_docx_package opens the ZIP container from memory, follows the
// package relationships to the main document, reads the document, its
// styles, numbering, footnotes and endnotes, loads the pictures (of the
// body, its insertions and the notes) and resolves hyperlink targets, and
// keeps the theme part as text. Every failure of the package is a
// ReaderFailure carrying a ReaderError; a few broken internal expectations
// (a picture or hyperlink id missing from the relationships) stop with an
// UnresolvedReference. Both are PackageFaults.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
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
    // debug text, but for DocumentNotFoundError, where it says what the
    // package holds instead of a document.
    std::string detail;

    static ReaderError zip_error(ZipErrorKind zip, std::string message = {});
    static ReaderError num_error(IntErrorKind kind);
    static ReaderError num_float_error(FloatErrorKind kind);
    static ReaderError type_error(TypeErrorKind kind);
    static ReaderError xml_read_error(std::string detail = {});
    static ReaderError document_not_found(std::string found);
    static ReaderError of(ReaderErrorKind kind);
};

// "ZipError(FileNotFound)", "ZipError(InvalidArchive(\"Invalid zip header\"))",
// "NumError(ParseIntError { kind: InvalidDigit })", "XMLReadError",
// "DocumentNotFoundError(\"xl/workbook.xml is not ...\")", ...
std::string debug_text(const ReaderError& error);

// A fault of the package met while reading it: a ReaderFailure, or an
// UnresolvedReference.
class PackageFault : public Error {
public:
    using Error::Error;
};

// The exception raised by the reader; what() is the debug text.
class ReaderFailure : public PackageFault {
public:
    explicit ReaderFailure(ReaderError error);
    const ReaderError& error() const { return error_; }

private:
    ReaderError error_;
};

// A picture or hyperlink of the body that the relationships or the entries
// of the package do not hold ("image missing in rels"...).
class UnresolvedReference : public PackageFault {
public:
    using PackageFault::PackageFault;
};

// Raised by PackageReader::skim_body and stream_body when a paragraph's
// properties come after its children: a skim cannot tell what to keep, a
// paragraph handed over in parts was handed with the wrong ones. Reading
// the body in full still works.
class SkimIncomplete : public std::runtime_error {
public:
    SkimIncomplete() : std::runtime_error("paragraph properties after its children") {}
};

// The rest of a paragraph handed over before its end (see
// PackageReader::stream_body).
class ParagraphRest {
public:
    virtual ~ParagraphRest() = default;
    // Replaces the paragraph's children with the next ones read (a batch);
    // false, with none, once the paragraph has ended.
    virtual bool next(Paragraph& paragraph) = 0;
    // Appends all the children left to the paragraph's.
    virtual void finish(Paragraph& paragraph) = 0;
};

struct ReaderLimits {
    std::uint64_t max_entry_size = 256ull << 20;    // uncompressed bytes of one entry
    std::uint64_t max_package_size = 1ull << 30;    // uncompressed bytes of the whole package
};

DocxPackage parse_docx_package(std::string_view bytes);
DocxPackage parse_docx_package(std::string_view bytes, const ReaderLimits& limits);

// A package read in steps, so that a big main document need not be held
// whole. The constructor opens the container and finds the main document;
// then either read_package reads everything, or read_parts reads what
// surrounds the body and read_body hands over the body children one at a
// time.
class PackageReader {
public:
    // `bytes` must outlive the reader.
    PackageReader(std::string_view bytes, const ReaderLimits& limits);
    ~PackageReader();
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    // Uncompressed bytes of the main document part (0 when it is missing),
    // and its bytes as stored in the container.
    std::uint64_t main_document_size() const;
    std::uint64_t main_document_stored_size() const;

    // The whole package, as parse_docx_package gives it; call it once,
    // instead of the two below.
    DocxPackage read_package();

    // The package without its body children: styles, numbering, notes with
    // their pictures (numbered before those of the body), theme.
    DocxPackage read_parts();

    // After read_parts: reads the main document from its start and hands
    // each body child, its pictures loaded and hyperlink targets filled, to
    // `sink`. Failures are raised as they are met (a fault of the entry
    // before one of its content). It may be called again; bytes read again
    // do not count twice against the package cap.
    void read_body(const std::function<void(DocumentChild&)>& sink);
    // The same, with the same checks and failures, but a paragraph that
    // `whole` does not pick from its properties comes with only its children
    // that refer to a note or are formulas. Each paragraph child is resolved
    // as soon as it is read (so a missing picture may be met before a later
    // fault of its paragraph). May raise SkimIncomplete (see there).
    void skim_body(const std::function<bool(const ParagraphProperty&)>& whole,
                   const std::function<void(DocumentChild&)>& sink);
    // As read_body, but a paragraph that reaches `batch` children before
    // its end is handed over then, with those children and `rest` to read
    // on; what the sink leaves of it is read and dropped. Other children
    // come with `rest` null. Each paragraph child is resolved as it is
    // read. Properties after children taken raise SkimIncomplete (a skim
    // of the same body raises it first).
    // With `properties_first` set, any paragraph whose properties come after
    // its children raises SkimIncomplete, as a skim would: for a caller that
    // reads the body once, without a skim before.
    void stream_body(std::size_t batch, const std::function<void(DocumentChild&, ParagraphRest*)>& sink,
                     bool properties_first = false);

private:
    void read_body(const std::function<bool(const ParagraphProperty&)>* whole, std::size_t batch,
                   bool properties_first, const std::function<void(DocumentChild&, ParagraphRest*)>& sink);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace veltro::docx
