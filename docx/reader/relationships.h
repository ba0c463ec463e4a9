// Content types, relationship parts and part paths of a package.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "docx/documents.h"

namespace veltro::docx::reader {

inline constexpr std::string_view kOfficeDocumentRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view kStylesRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr std::string_view kNumberingRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";
inline constexpr std::string_view kFootnotesRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes";
inline constexpr std::string_view kEndnotesRel =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/endnotes";

struct Relationship {
    std::string type;
    std::string id;
    std::string target;
    bool external = false;  // TargetMode="External"
};

// "[Content_Types].xml": Default entries keyed by extension, Override
// entries by part name, each with its content type. Malformed XML ends the
// read with what was gathered; it never fails.
ContentTypes parse_content_types(std::string_view bytes);

// The content type that content types give a part (named without a
// leading "/"): its Override, else the Default of its extension, names and
// extensions compared without regard to ASCII case; empty when neither.
std::string content_type_of(const ContentTypes& types, std::string_view part);

// Every child of the root element is one relationship, in document order;
// attributes by local name (Id, Type, Target, TargetMode), missing ones
// empty. Malformed XML is XMLReadError.
std::vector<Relationship> read_relationships(std::string_view bytes);

// The relationship part of a part: "word/document.xml" ->
// "word/_rels/document.xml.rels", "notes" -> "_rels/notes.rels". A path
// without a file name is DocumentRelsNotFoundError.
std::string rels_path_for_part(std::string_view part);

// A relationship target as a part name: from the package root when it
// begins with "/" (or "\"), else relative to the folder of the source
// part; "." and ".." segments are resolved.
std::string resolve_part_target(std::string_view source_part, std::string_view target);

// Relationships by id: each id gives the first relationship with that id,
// as find_rel_by_id does, in constant time. The list must outlive the index.
class RelationshipIndex {
public:
    explicit RelationshipIndex(const std::vector<Relationship>& rels);
    const Relationship* find(std::string_view id) const;

private:
    std::unordered_map<std::string_view, const Relationship*> by_id_;
};

// The last relationship of this type, or nullptr.
const Relationship* find_rel_by_type(const std::vector<Relationship>& rels, std::string_view type);
// The first relationship with this id, or nullptr.
const Relationship* find_rel_by_id(const std::vector<Relationship>& rels, std::string_view id);

}  // namespace veltro::docx::reader
