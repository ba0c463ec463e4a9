// Test helper: minimal DOCX packages, built as ZIP archives byte by byte
// (zip/crafted_zip_test_util.h) so that tests can also craft broken ones.
#pragma once

#include <string>
#include <vector>

#include "zip/crafted_zip_test_util.h"

namespace veltro::docx::testing {

using zip::testing::make_zip;
using zip::testing::raw_deflate;
using zip::testing::zeros_entry;
using zip::testing::ZipEntry;

// Has no space at either end, so whoever inserts it must put one after the element name, as
// document_xml does. Test bodies can use these prefixes without declaring them.
inline constexpr const char* kWordNs =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"";

// A document part around the given body content.
inline std::string document_xml(const std::string& body) {
    // The body goes in unescaped, so a test can pass markup that is not well formed.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ") + kWordNs +
           "><w:body>" + body + "</w:body></w:document>";
}

// Makes one relationship, to be wrapped by rels_xml. The type is only the last segment of the type
// URI, such as officeDocument, and no argument is escaped.
inline std::string rel(const std::string& id, const std::string& type, const std::string& target,
                       bool external = false) {
    return "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
           type + "\" Target=\"" + target + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
}

// With an empty argument this is still a whole part, with no relationships in it.
inline std::string rels_xml(const std::string& rels) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           rels + "</Relationships>";
}

// Only the main document has a type of its own; other .xml entries fall under the default.
inline std::string content_types_xml() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/word/document.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
           "</Types>";
}

// A minimal package: content types, package relationships, the document
// with the given body, its relationships and any extra entries.
inline std::vector<ZipEntry> package_entries(const std::string& body, const std::string& document_rels = "",
                                             std::vector<ZipEntry> extra = {}) {
    // The order is relied on: tests reach the document as entries[2], and the content types come
    // first in the archive.
    std::vector<ZipEntry> entries = {
        {"[Content_Types].xml", content_types_xml()},
        {"_rels/.rels", rels_xml(rel("rId1", "officeDocument", "word/document.xml"))},
        {"word/document.xml", document_xml(body)},
        {"word/_rels/document.xml.rels", rels_xml(document_rels)},
    };
    // Added after the four fixed entries so that their indexes hold. An extra with the name of a
    // fixed entry does not replace it but is listed as well.
    for (auto& e : extra) entries.push_back(std::move(e));
    return entries;
}

// Returns the bytes of the finished archive; tests that need to alter an entry first start from
// package_entries instead.
inline std::string make_package(const std::string& body, const std::string& document_rels = "",
                                std::vector<ZipEntry> extra = {}) {
    return make_zip(package_entries(body, document_rels, std::move(extra)));
}

}  // namespace veltro::docx::testing
