/*
 * Reads the two XML parts that tie a package together, the content type list and the relationship
 * lists, and does the path arithmetic that leads from one part to another. Both readers pull
 * events from a PartEvents and act only on start tags at depth 2, the children of the root. They
 * part ways on malformed XML: the content type reader keeps what it has, while read_relationships
 * lets the failure through. The path functions accept either slash and join their results with
 * "/". The lookups hand out pointers into the caller's list and own nothing.
 */
#include "docx/reader/relationships.h"

#include "common/ascii.h"
#include "docx/reader/part_events.h"

namespace veltro::docx::reader {

ContentTypes parse_content_types(std::string_view bytes) {
    ContentTypes result;
    try {
        PartEvents events(bytes);
        for (;;) {
            const Event& e = events.next();
            if (e.kind == EventKind::EndDocument) break;
            if (!e.is_start() || events.depth() != 2) continue;
            // Every child that is not a Default is looked up by PartName; an entry lacking either
            // attribute is passed over. Both kinds share one map, where the leading "/" of a part
            // name later tells them apart, and a repeated key keeps its last type.
            const std::string* key = attribute(e.attributes, e.local == "Default" ? "Extension" : "PartName");
            const std::string* type = attribute(e.attributes, "ContentType");
            if (key != nullptr && type != nullptr) result.types[*key] = *type;
        }
    } catch (const ReaderFailure&) {
        // A broken part gives what was read before the fault.
    }
    return result;
}

// Overrides are searched in a full pass before any Default, so an Override wins wherever it sits
// in the map. The scan is linear because a direct lookup by key would not ignore case.
std::string content_type_of(const ContentTypes& types, std::string_view part) {
    const std::string name = "/" + std::string(part);
    for (const auto& [key, type] : types.types) {
        if (key.starts_with('/') && ascii::equals_ignoring_case(key, name)) return type;
    }
    const std::size_t slash = part.find_last_of('/');
    const std::size_t dot = part.find_last_of('.');
    // A dot before the last slash belongs to a folder: in "a.b/notes" the dot is at 1 and the
    // slash at 3, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    const std::string_view extension = part.substr(dot + 1);
    for (const auto& [key, type] : types.types) {
        if (!key.starts_with('/') && ascii::equals_ignoring_case(key, extension)) return type;
    }
    return {};
}

std::vector<Relationship> read_relationships(std::string_view bytes) {
    std::vector<Relationship> rels;
    PartEvents events(bytes);
    for (;;) {
        const Event& e = events.next();
        if (e.kind == EventKind::EndDocument) break;
        if (!e.is_start() || events.depth() != 2) continue;
        Relationship rel;
        for (const auto& a : e.attributes) {
            if (a.local == "Id") rel.id = a.value;
            else if (a.local == "Type") rel.type = a.value;
            else if (a.local == "Target") rel.target = a.value;
            else if (a.local == "TargetMode") rel.external = a.value == "External";
        }
        rels.push_back(std::move(rel));
    }
    return rels;
}

namespace {

std::string with_slashes(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

// Resolves "." and ".." segments; ".." at the root is dropped.
std::string normalize_segments(const std::string& path) {
    // "/word/../media/a.png" splits into "", "word", "..", "media" and "a.png", and comes out as
    // "media/a.png". Empty segments are dropped, so the result has no leading, doubled or trailing
    // slash.
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The last pass sets start to size + 1, which ends the loop; at start == size the segment is
    // empty and adds nothing.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!segment.empty() && segment != ".") {
            parts.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

}  // namespace

std::string rels_path_for_part(std::string_view part) {
    std::string path = with_slashes(part);
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") fail(ReaderError::of(ReaderErrorKind::DocumentRelsNotFoundError));
    return folder + "_rels/" + name + ".rels";
}

// From "word/document.xml", the target "media/a.png" gives "word/media/a.png" and "../b.xml" gives
// "b.xml".
std::string resolve_part_target(std::string_view source_part, std::string_view target) {
    const std::string t = with_slashes(target);
    if (!t.empty() && t.front() == '/') return normalize_segments(t);
    const std::string source = with_slashes(source_part);
    const std::size_t slash = source.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : source.substr(0, slash + 1);
    return normalize_segments(folder + t);
}

// The loop runs to the end because a later match replaces an earlier one.
const Relationship* find_rel_by_type(const std::vector<Relationship>& rels, std::string_view type) {
    const Relationship* found = nullptr;
    for (const auto& r : rels) {
        if (r.type == type) found = &r;
    }
    return found;
}

const Relationship* find_rel_by_id(const std::vector<Relationship>& rels, std::string_view id) {
    for (const auto& r : rels) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

// The keys are views of the id strings inside rels and the values point at its elements, so
// growing the list or changing an id breaks the index even while the list lives.
RelationshipIndex::RelationshipIndex(const std::vector<Relationship>& rels) {
    by_id_.reserve(rels.size());
    for (const auto& r : rels) by_id_.emplace(r.id, &r);  // a later duplicate is not taken
}

const Relationship* RelationshipIndex::find(std::string_view id) const {
    const auto found = by_id_.find(id);
    return found == by_id_.end() ? nullptr : found->second;
}

}  // namespace veltro::docx::reader
