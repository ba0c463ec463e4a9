/*
 * Builds a Paragraph from a stream of XML events, in one go through read_paragraph or child by
 * child through ParagraphReader. ParagraphReader::read pulls the events, passes nested elements to
 * readers that consume the same PartEvents, and gathers their results in children_. When the
 * events carry skim hooks, a predicate on the paragraph's properties decides whether children are
 * kept whole or only for their note references and formulas. take reads to the end and moves the
 * paragraph out, so it has to be the last call on a reader.
 */
#include <algorithm>

#include "docx/reader/element_readers.h"
#include "docx/reader/elements.h"

namespace veltro::docx::reader {

namespace {

// Asked of every run: inlined.
[[gnu::always_inline]] inline bool has_drawing(const Run& run) {
    for (const RunChild& child : run.children) {
        if (std::holds_alternative<Drawing>(child.variant())) return true;
    }
    return false;
}

std::vector<Run> read_revision_runs(PartEvents& events) {
    std::vector<Run> runs;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (e->is_start() && parse_xml_element(e->local) == XMLElement::R) runs.push_back(read_run(events));
    }
    return runs;
}

// Serves both Insert and Delete, which offer the same runs and mark. The attributes are looked at
// only after the runs have been pulled from events, so they must outlive that reading;
// ParagraphReader::read passes a copy.
template <class Revision>
Revision read_revision(PartEvents& events, const Attributes& attributes) {
    Revision revision;
    revision.runs = read_revision_runs(events);
    for (const auto& a : attributes) {
        if (a.local == "author") revision.mark->author = a.value;
        else if (a.local == "date") revision.mark->date = a.value;
    }
    return revision;
}

}  // namespace

// Reads the attributes after the content, as read_revision does, and so needs them to stay valid
// just as long. They match by local name whatever the prefix, so r:id supplies the relationship
// id.
Hyperlink read_hyperlink(PartEvents& events, const Attributes& attributes) {
    Hyperlink link;
    ElementContent content(events);
    while (const Event* e = content.next()) {
        if (!e->is_start()) continue;
        if (parse_xml_element(e->local) == XMLElement::R) {
            link.children.emplace_back(read_run(events));
        } else if (e->local == "oMath") {
            link.children.emplace_back(Math{read_math(events)});
        }
    }
    for (const auto& a : attributes) {
        if (a.local == "id") link.address->relationship_id = a.value;
        else if (a.local == "anchor") link.address->anchor = a.value;
    }
    return link;
}

Insert read_insert(PartEvents& events, const Attributes& attributes) {
    return read_revision<Insert>(events, attributes);
}

Delete read_delete(PartEvents& events, const Attributes& attributes) {
    return read_revision<Delete>(events, attributes);
}

// Gives a tag for checkbox controls only; any other control yields nullopt and its runs are not
// returned. The first loop stops at sdtContent, and the second goes on with the same content
// object to collect the runs. A checkbox that ends without sdtContent still gives a tag, with no
// runs.
std::optional<StructuredDocumentTag> read_structured_document_tag(PartEvents& events) {
    bool checkbox = false;
    bool checked = false;
    ElementContent content(events);
    // The control's properties, up to its content.
    for (;;) {
        const Event* e = content.next();
        if (e == nullptr) {
            if (!checkbox) return std::nullopt;
            StructuredDocumentTag tag;
            tag.property->checkbox = CheckBox{checked};
            return tag;
        }
        if (!e->is_start()) continue;
        if (e->local == "checked") {
            // A checked element without val counts as on, and so does any value but the three
            // below: "1" gives true, "0" gives false.
            checked = true;
            if (const std::string* v = attribute(e->attributes, "val")) {
                if (*v == "false" || *v == "off" || *v == "0") checked = false;
            }
        } else if (e->local == "checkbox") {
            checkbox = true;
        } else if (e->local == "sdtContent") {
            if (!checkbox) return std::nullopt;
            break;
        }
    }
    StructuredDocumentTag tag;
    tag.property->checkbox = CheckBox{checked};
    while (const Event* e = content.next()) {
        if (e->is_start() && e->local == "r") tag.runs.push_back(read_run(events));
    }
    return tag;
}

// The order of the members matters: whole_ is computed from hooks_ and paragraph_, so both must be
// declared before it. The predicate is asked here with default properties, which settles the
// matter for a paragraph that has no pPr.
ParagraphReader::ParagraphReader(PartEvents& events)
    : events_(events),
      children_(events),
      hooks_(events.skim()),
      whole_(hooks_ == nullptr || !hooks_->whole || hooks_->whole(paragraph_.property)),
      content_(events) {}

// Returns true once the list holds count children and false once the paragraph has ended, even if
// children are still waiting to be taken. True does not promise more content: with exactly two
// children, read(2) returns true and only a further read finds the end. has_numbering is set only
// at that end.
bool ParagraphReader::read(std::size_t count) {
    if (ended_) return false;
    PartEvents& events = events_;
    auto& children = children_;
    while (children->size() < count) {
        const Event* e = content_.next();
        if (e == nullptr) {
            ended_ = true;
            paragraph_.has_numbering = paragraph_.property.numbering_property.has_value();
            return false;
        }
        if (!e->is_start()) continue;
        const Attributes& attrs = e->attributes;
        const std::size_t before = children->size();
        switch (parse_xml_element(e->local)) {
            case XMLElement::R:
                if (!whole_) {
                    // A skimmed paragraph keeps a run only for its note
                    // references, which are all that is read of it; a run
                    // without them or pictures never enters the list.
                    Run run;
                    read_run(events, run, RunText::Drop);
                    // Set here because the continue below bypasses the hook block that otherwise
                    // sets it; a pPr after a dropped run must still count as late.
                    any_child_ = true;
                    if (!has_drawing(run) && !has_note_reference(run)) continue;
                    children->emplace_back(std::move(run));
                    break;
                }
                read_run(events, std::get<Run>(children->emplace_back(std::in_place_type<Run>).variant()));
                break;
            case XMLElement::PPr:
                paragraph_.property = read_paragraph_property(events);
                // Properties after children are read as a whole paragraph
                // would, but a skim or a paragraph handed over in parts
                // cannot take them back into what it gave.
                if (hooks_ != nullptr && (any_child_ || handed_)) {
                    // Late properties are accepted only if nothing was handed over, no predicate
                    // has already judged the earlier children, and the hooks do not ask for
                    // properties first.
                    if (hooks_->whole || handed_ || hooks_->properties_first) throw SkimIncomplete();
                }
                // Asked again with the real properties, before the next child is read, since
                // whole_ decides how that child is treated.
                if (hooks_ != nullptr && hooks_->whole) whole_ = hooks_->whole(paragraph_.property);
                break;
            case XMLElement::Ins: {
                // attrs refers into the current event, and read_insert pulls further events before
                // it looks at the attributes.
                const Attributes copy = attrs;
                children->emplace_back(read_insert(events, copy));
                break;
            }
            case XMLElement::Del: {
                const Attributes copy = attrs;
                children->emplace_back(read_delete(events, copy));
                break;
            }
            case XMLElement::Hyperlink: {
                const Attributes copy = attrs;
                children->emplace_back(read_hyperlink(events, copy));
                break;
            }
            case XMLElement::BookmarkStart: {
                const std::string* id = attribute(attrs, "id");
                const std::string* name = attribute(attrs, "name");
                // This call must not return, as both pointers are dereferenced next. A
                // commentRangeEnd without an id is merely passed over.
                if (id == nullptr || name == nullptr) fail_missing_value("bookmarkStart");
                children->emplace_back(BookmarkStart{parse_size(*id), *name});
                break;
            }
            case XMLElement::BookmarkEnd: {
                const std::string* id = attribute(attrs, "id");
                if (id == nullptr) fail_missing_value("bookmarkEnd");
                children->emplace_back(BookmarkEnd{parse_size(*id)});
                break;
            }
            case XMLElement::CommentRangeEnd:
                if (const std::string* id = attribute(attrs, "id")) {
                    children->emplace_back(CommentRangeEnd{parse_size(*id)});
                }
                break;
            case XMLElement::Sdt:
                if (auto tag = read_structured_document_tag(events)) children->emplace_back(std::move(*tag));
                break;
            default:
                if (e->local == "oMath") {
                    children->emplace_back(Math{read_math(events)});
                } else if (e->local == "moveFrom") {
                    // A tracked move: its source is a deletion, its destination an insertion.
                    const Attributes copy = attrs;
                    children->emplace_back(read_delete(events, copy));
                } else if (e->local == "moveTo") {
                    const Attributes copy = attrs;
                    children->emplace_back(read_insert(events, copy));
                }
                break;
        }
        if (hooks_ != nullptr && children->size() > before) {
            any_child_ = true;
            ParagraphChild& child = children->back();
            // A run without pictures has nothing to resolve.
            const Run* run = std::get_if<Run>(&child.variant());
            if (run == nullptr || has_drawing(*run)) hooks_->resolve(child);
            // Resolving comes first, so hooks see a picture even when its child is then dropped.
            // Dropped children do not count towards count: a skimmed hyperlink with neither note
            // reference nor formula takes the size from 0 to 1 and back to 0, and read(1) goes on.
            if (!whole_ && !has_note_reference(child) && !has_formula(child)) {
                children->pop_back();
            }
        }
    }
    return true;
}

// Handing over children before the end sets handed_, after which a pPr makes a reader with hooks
// throw SkimIncomplete. Once the paragraph has ended no pPr can follow, so the flag is left alone.
ParagraphChildren ParagraphReader::take_children() {
    if (!ended_) handed_ = true;
    return children_->take();
}

Paragraph ParagraphReader::take() {
    read(SIZE_MAX);
    paragraph_.children = take_children();
    return std::move(paragraph_);
}

Paragraph read_paragraph(PartEvents& events) { return ParagraphReader(events).take(); }

}  // namespace veltro::docx::reader
