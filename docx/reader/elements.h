// Element kinds of the WordprocessingML readers, by local name (namespace
// and prefix are not looked at), and the small text-to-value tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "docx/documents.h"

namespace veltro::docx::reader {

enum class XMLElement {
    Body, P, R, RPr, PPr, Color, U, Sz, SzCs, Vanish, I, ICs, Strike, T, Highlight, B, BCs, Br, Tab, PStyle,
    Ind, Name, NumPr, Ilvl, NumId, Jc, Ins, Del, DelText, BookmarkStart, BookmarkEnd, CommentRangeStart,
    CommentRangeEnd, VAlign, Tbl, TblPr, Tr, Tc, TcPr, TcW, TcBorders, VMerge, GridSpan, TblW, TblInd,
    TblBorders, Top, Right, Left, Bottom, InsideH, InsideV, TblCellMar, TblGrid, GridCol, Style, BasedOn, Next,
    VertAlign, Spacing, Styles, Relationship, Relationships, AbstractNum, AbstractNumId, LvlOverride,
    StartOverride, Lvl, Numbering, Num, Start, NumFmt, LvlText, LvlJc, StyleLink, NumStyleLink, Drawing,
    TxbxContent, Pict, Footnote, Footnotes, FootnoteReference, Endnote, Endnotes, EndnoteReference, Hyperlink,
    Sdt, RStyle, RFonts, TblLook, Shd, ContextualSpacing, WebHidden, PBdr, Unsupported,
};

enum class DrawingElement {
    Anchor, SimplePos, PositionH, PosOffset, PositionV, Extent, EffectExtent, WrapNone, DocPr, Other,
};

enum class DrawingMLElement { Blip, Graphic, GraphicData, Xfrm, Off, Ext, PrstGeom, SolidFill, Ln, Other };

// Names of more than one letter (see parse_xml_element()).
XMLElement parse_longer_xml_element(std::string_view local);

// Case-sensitive; "italic" is I; every other name is Unsupported / Other.
// The one-letter names (runs, texts, paragraphs and the commonest run
// properties) are by far the most frequent: answered here without a call.
inline XMLElement parse_xml_element(std::string_view local) {
    if (local.size() != 1) return parse_longer_xml_element(local);
    switch (local[0]) {
        case 'p': return XMLElement::P;
        case 'r': return XMLElement::R;
        case 't': return XMLElement::T;
        case 'b': return XMLElement::B;
        case 'i': return XMLElement::I;
        case 'u': return XMLElement::U;
        default: return XMLElement::Unsupported;
    }
}
DrawingElement parse_drawing_element(std::string_view local);
DrawingMLElement parse_drawingml_element(std::string_view local);

// A paragraph's w:jc as stored: the values of WordprocessingML as written
// ("left", "center", "right", "both", "distribute", ...), also "justified";
// "start" and "end" as "left" and "right"; nullopt for any other text (the
// property stays unset).
std::optional<std::string> paragraph_justification(std::string_view value);

// A table's w:jc as stored: "left", "center", "right" ("start" and "end" as
// "left" and "right"); any other value is TypeError(FromStrError).
std::string table_justification(std::string_view value);

// Exact names; any other text is Single.
BorderType parse_border_type(std::string_view text);

WidthType parse_width_type(std::string_view text);

}  // namespace veltro::docx::reader
