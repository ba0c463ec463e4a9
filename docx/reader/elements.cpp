/*
 * Translates element names and attribute values of the document XML into enum values and
 * normalised strings. The functions are independent lookups that match exactly, including case,
 * and share no changing state. They differ in how they treat an unknown text: element names and
 * width types map to a catch-all value, a paragraph justification becomes nullopt, a border falls
 * back to a single line, and a table justification raises a failure. Element names arrive without
 * prefix, so checking the namespace is left to the caller.
 */
#include "docx/reader/elements.h"

#include <unordered_map>

#include "docx/reader/part_events.h"

namespace veltro::docx::reader {

// Despite the name, one-letter elements such as "p" and "t" are in the table too, so the answer
// does not depend on the length of the text.
XMLElement parse_longer_xml_element(std::string_view local) {
    using E = XMLElement;
    // Built once, on the first call, with initialisation that is safe across threads. The keys are
    // views of string literals, which live as long as the program, so a lookup allocates nothing.
    // The values carry no context: "top" is the same value in borders and in cell margins, and the
    // caller must know which element it is in. "i" and "italic" share one value.
    static const std::unordered_map<std::string_view, XMLElement> table = {
        {"body", E::Body}, {"p", E::P}, {"r", E::R}, {"rPr", E::RPr}, {"pPr", E::PPr}, {"color", E::Color},
        {"u", E::U}, {"sz", E::Sz}, {"szCs", E::SzCs}, {"vanish", E::Vanish}, {"i", E::I}, {"italic", E::I},
        {"iCs", E::ICs}, {"strike", E::Strike}, {"t", E::T}, {"highlight", E::Highlight}, {"b", E::B},
        {"bCs", E::BCs}, {"br", E::Br}, {"tab", E::Tab}, {"pStyle", E::PStyle}, {"ind", E::Ind},
        {"name", E::Name}, {"numPr", E::NumPr}, {"ilvl", E::Ilvl}, {"numId", E::NumId}, {"jc", E::Jc},
        {"ins", E::Ins}, {"del", E::Del}, {"delText", E::DelText}, {"bookmarkStart", E::BookmarkStart},
        {"bookmarkEnd", E::BookmarkEnd}, {"commentRangeStart", E::CommentRangeStart},
        {"commentRangeEnd", E::CommentRangeEnd}, {"vAlign", E::VAlign}, {"tbl", E::Tbl}, {"tblPr", E::TblPr},
        {"tr", E::Tr}, {"tc", E::Tc}, {"tcPr", E::TcPr}, {"tcW", E::TcW}, {"tcBorders", E::TcBorders},
        {"vMerge", E::VMerge}, {"gridSpan", E::GridSpan}, {"tblW", E::TblW}, {"tblInd", E::TblInd},
        {"tblBorders", E::TblBorders}, {"top", E::Top}, {"right", E::Right}, {"left", E::Left},
        {"bottom", E::Bottom}, {"insideH", E::InsideH}, {"insideV", E::InsideV}, {"tblCellMar", E::TblCellMar},
        {"tblGrid", E::TblGrid}, {"gridCol", E::GridCol}, {"style", E::Style}, {"basedOn", E::BasedOn},
        {"next", E::Next}, {"vertAlign", E::VertAlign}, {"spacing", E::Spacing}, {"styles", E::Styles},
        {"Relationship", E::Relationship}, {"Relationships", E::Relationships}, {"abstractNum", E::AbstractNum},
        {"abstractNumId", E::AbstractNumId}, {"lvlOverride", E::LvlOverride}, {"startOverride", E::StartOverride},
        {"lvl", E::Lvl}, {"numbering", E::Numbering}, {"num", E::Num}, {"start", E::Start},
        {"numFmt", E::NumFmt}, {"lvlText", E::LvlText}, {"lvlJc", E::LvlJc}, {"styleLink", E::StyleLink},
        {"numStyleLink", E::NumStyleLink}, {"drawing", E::Drawing}, {"txbxContent", E::TxbxContent},
        {"pict", E::Pict}, {"footnote", E::Footnote}, {"footnotes", E::Footnotes},
        {"footnoteReference", E::FootnoteReference}, {"endnote", E::Endnote}, {"endnotes", E::Endnotes},
        {"endnoteReference", E::EndnoteReference}, {"hyperlink", E::Hyperlink}, {"sdt", E::Sdt},
        {"rStyle", E::RStyle}, {"rFonts", E::RFonts}, {"tblLook", E::TblLook}, {"shd", E::Shd},
        {"contextualSpacing", E::ContextualSpacing}, {"webHidden", E::WebHidden}, {"pBdr", E::PBdr},
    };
    const auto it = table.find(local);
    // An element without an entry comes back as Unsupported, not as an error, so adding an
    // enumerator alone does not make this function recognise it.
    return it == table.end() ? E::Unsupported : it->second;
}

// "posOffset" gives the same value under "positionH" and "positionV", so the caller has to
// remember which of them is open. Wrapping elements other than "wrapNone" come back as Other.
DrawingElement parse_drawing_element(std::string_view local) {
    using D = DrawingElement;
    if (local == "anchor") return D::Anchor;
    if (local == "simplePos") return D::SimplePos;
    if (local == "positionH") return D::PositionH;
    if (local == "posOffset") return D::PosOffset;
    if (local == "positionV") return D::PositionV;
    if (local == "extent") return D::Extent;
    if (local == "effectExtent") return D::EffectExtent;
    if (local == "wrapNone") return D::WrapNone;
    if (local == "docPr") return D::DocPr;
    return D::Other;
}

// DrawingML uses the name "ext" both for a size inside "xfrm" and for an entry of an extension
// list. Both give Ext here, and only the surrounding element or the attributes tell them apart.
DrawingMLElement parse_drawingml_element(std::string_view local) {
    using D = DrawingMLElement;
    if (local == "blip") return D::Blip;
    if (local == "graphic") return D::Graphic;
    if (local == "graphicData") return D::GraphicData;
    if (local == "xfrm") return D::Xfrm;
    if (local == "off") return D::Off;
    if (local == "ext") return D::Ext;
    if (local == "prstGeom") return D::PrstGeom;
    if (local == "solidFill") return D::SolidFill;
    if (local == "ln") return D::Ln;
    return D::Other;
}

// Values in the list pass through unchanged, so "both" and "justified" stay distinct. Only "start"
// and "end" are rewritten, to "left" and "right". The result is an owned string, independent of
// the memory behind the view.
std::optional<std::string> paragraph_justification(std::string_view value) {
    static const std::string_view kept[] = {"left", "center", "right", "both", "justified", "distribute",
                                            "mediumKashida", "highKashida", "lowKashida", "thaiDistribute",
                                            "numTab"};
    for (std::string_view k : kept) {
        if (value == k) return std::string(value);
    }
    if (value == "start") return "left";
    if (value == "end") return "right";
    // Lets the caller tell an unknown value from a known one without handling a failure.
    return std::nullopt;
}

// Stricter than the paragraph version: "both" is accepted there but raises a type error here.
std::string table_justification(std::string_view value) {
    if (value == "left" || value == "center" || value == "right") return std::string(value);
    if (value == "start") return "left";
    if (value == "end") return "right";
    // No return follows, so the function depends on fail() always throwing.
    fail(ReaderError::type_error(TypeErrorKind::FromStrError));
}

// "nil" and "none" remain separate values, so callers can tell them apart.
BorderType parse_border_type(std::string_view text) {
    using B = BorderType;
    if (text == "nil") return B::Nil;
    if (text == "none") return B::None;
    if (text == "single") return B::Single;
    if (text == "thick") return B::Thick;
    if (text == "double") return B::Double;
    if (text == "dotted") return B::Dotted;
    if (text == "dashed") return B::Dashed;
    if (text == "dotDash") return B::DotDash;
    if (text == "dotDotDash") return B::DotDotDash;
    if (text == "triple") return B::Triple;
    // A style outside the list still yields a visible border: "wave", for example, becomes a
    // single line.
    return B::Single;
}

WidthType parse_width_type(std::string_view text) {
    if (text == "dxa") return WidthType::Dxa;
    if (text == "auto") return WidthType::Auto;
    if (text == "pct") return WidthType::Pct;
    // Covers an empty text as well as types outside the three above, such as "nil"; the caller
    // decides what to do with the number beside it.
    return WidthType::Unsupported;
}

}  // namespace veltro::docx::reader
