/*
 * Builds ReaderError values and turns them into text. A factory sets the kind and the detail
 * fields that go with it and leaves the rest at their defaults; debug_text then chooses by kind
 * which of those fields to print. ReaderFailure passes that text to its base as the message and
 * keeps the structured error beside it, so callers can branch on the kind without parsing text.
 */
#include "docx/reader/reader.h"

namespace veltro::docx {

namespace {

const char* kind_name(ReaderErrorKind kind) {
    switch (kind) {
        case ReaderErrorKind::ZipError: return "ZipError";
        case ReaderErrorKind::NumError: return "NumError";
        case ReaderErrorKind::NumFloatError: return "NumFloatError";
        case ReaderErrorKind::TypeError: return "TypeError";
        case ReaderErrorKind::XMLReadError: return "XMLReadError";
        case ReaderErrorKind::DocumentNotFoundError: return "DocumentNotFoundError";
        case ReaderErrorKind::DocumentRelsNotFoundError: return "DocumentRelsNotFoundError";
        case ReaderErrorKind::DocumentStylesNotFoundError: return "DocumentStylesNotFoundError";
        case ReaderErrorKind::DocumentNumberingsNotFoundError: return "DocumentNumberingsNotFoundError";
        case ReaderErrorKind::Unknown: return "Unknown";
    }
    // Reached just for a value outside the enumeration. With no default case above, a compiler can
    // warn when a new kind lacks a name.
    return "Unknown";
}

const char* int_kind_name(IntErrorKind kind) {
    switch (kind) {
        case IntErrorKind::Empty: return "Empty";
        case IntErrorKind::InvalidDigit: return "InvalidDigit";
        case IntErrorKind::PosOverflow: return "PosOverflow";
        case IntErrorKind::NegOverflow: return "NegOverflow";
        case IntErrorKind::Zero: return "Zero";
    }
    return "InvalidDigit";
}

// A message in double quotes with quotes and backslashes escaped.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // The backslash goes in before the character it protects, so a"b becomes "a\"b". Line
        // breaks and other control characters pass through unchanged.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// For FileNotFound a message is stored but not printed by debug_text.
ReaderError ReaderError::zip_error(ZipErrorKind zip, std::string message) {
    ReaderError e;
    e.kind = ReaderErrorKind::ZipError;
    e.zip = zip;
    e.zip_message = std::move(message);
    return e;
}

ReaderError ReaderError::num_error(IntErrorKind kind) {
    ReaderError e;
    e.kind = ReaderErrorKind::NumError;
    e.int_kind = kind;
    return e;
}

ReaderError ReaderError::num_float_error(FloatErrorKind kind) {
    ReaderError e;
    e.kind = ReaderErrorKind::NumFloatError;
    e.float_kind = kind;
    return e;
}

ReaderError ReaderError::type_error(TypeErrorKind kind) {
    ReaderError e;
    e.kind = ReaderErrorKind::TypeError;
    e.type_kind = kind;
    return e;
}

ReaderError ReaderError::xml_read_error(std::string detail) {
    ReaderError e;
    e.kind = ReaderErrorKind::XMLReadError;
    // The detail stays out of the debug text, so XML failures with different causes compare equal
    // as text.
    e.detail = std::move(detail);
    return e;
}

ReaderError ReaderError::document_not_found(std::string found) {
    ReaderError e;
    e.kind = ReaderErrorKind::DocumentNotFoundError;
    e.detail = std::move(found);
    return e;
}

// Meant for kinds without further fields. Given NumError, it would print the default int_kind,
// that is ParseIntError { kind: Empty }.
ReaderError ReaderError::of(ReaderErrorKind kind) {
    ReaderError e;
    e.kind = kind;
    return e;
}

std::string debug_text(const ReaderError& error) {
    std::string out = kind_name(error.kind);
    switch (error.kind) {
        case ReaderErrorKind::ZipError:
            switch (error.zip) {
                // The Io message is printed bare, while the two archive messages are quoted and
                // escaped.
                case ZipErrorKind::Io: out += "(Io(" + error.zip_message + "))"; break;
                case ZipErrorKind::InvalidArchive: out += "(InvalidArchive(" + quoted(error.zip_message) + "))"; break;
                case ZipErrorKind::UnsupportedArchive:
                    out += "(UnsupportedArchive(" + quoted(error.zip_message) + "))";
                    break;
                case ZipErrorKind::FileNotFound: out += "(FileNotFound)"; break;
            }
            break;
        case ReaderErrorKind::NumError:
            out += std::string("(ParseIntError { kind: ") + int_kind_name(error.int_kind) + " })";
            break;
        case ReaderErrorKind::NumFloatError:
            out += std::string("(ParseFloatError { kind: ") +
                   (error.float_kind == FloatErrorKind::Empty ? "Empty" : "Invalid") + " })";
            break;
        case ReaderErrorKind::TypeError:
            out += error.type_kind == TypeErrorKind::FromStrError ? "(FromStrError)" : "(Unknown)";
            break;
        case ReaderErrorKind::DocumentNotFoundError:
            // An empty detail gives the bare name, without a pair of empty quotes.
            if (!error.detail.empty()) out += "(" + quoted(error.detail) + ")";
            break;
        default: break;
    }
    return out;
}

// The base class is initialised before error_, so the text is built while the error is still
// intact and the move comes afterwards.
ReaderFailure::ReaderFailure(ReaderError error) : PackageFault(debug_text(error)), error_(std::move(error)) {}

}  // namespace veltro::docx
