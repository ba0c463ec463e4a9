/*
 * Checks the document model's builders and value types by building small objects in memory and
 * comparing their fields. The tests share no state, so they can run in any order. Two rules recur:
 * a setter takes its object by value and hands back the changed one, and a nested value replaces
 * the old one whole instead of being merged with it. The last test covers the boxes beneath those
 * types, which must copy their contents deeply and stay usable after a move.
 */
#include "docx/documents.h"

#include <gtest/gtest.h>

namespace veltro::docx {
namespace {

TEST(Documents, NewPackageDefaults) {
    const DocxPackage package = new_docx_package();
    ASSERT_EQ(package.content_types.types.size(), 13u);
    // Entries are kept in key order, and '_' sorts before the lowercase letters, which puts this
    // path first.
    EXPECT_EQ(package.content_types.types.begin()->first, "/_rels/.rels");
    EXPECT_EQ(package.content_types.types.rbegin()->first, "/word/theme/theme1.xml");
    ASSERT_EQ(package.package_rels.rels.size(), 3u);
    EXPECT_EQ(package.package_rels.rels[0].id, "rId1");
    EXPECT_EQ(package.package_rels.rels[2].target, "word/document.xml");
    const SectionProperty& sect = package.document.section_property;
    EXPECT_EQ(sect.page_size.w, 11906u);
    EXPECT_EQ(sect.page_size.h, 16838u);
    EXPECT_EQ(sect.page_margin.top, 1985u);
    EXPECT_EQ(sect.page_margin.header, 851u);
    EXPECT_EQ(sect.page_margin.footer, 992u);
    EXPECT_EQ(sect.columns, 425u);
    EXPECT_EQ(sect.doc_grid.line_pitch, 360u);
    EXPECT_EQ(package.settings.default_tab_stop, 709u);
    EXPECT_EQ(package.settings.zoom, 100u);
    EXPECT_FALSE(package.theme.has_value());
    EXPECT_FALSE(package.footnote_rels.has_value());
}

TEST(Documents, ContentTypeOverrideReplaces) {
    // The path passed in is also among the defaults. The default type wins over "x", and the count
    // stays at 13 because both share one key.
    ContentTypes types = default_content_types({{"/word/document.xml", "x"}});
    EXPECT_EQ(types.types.size(), 13u);
    EXPECT_EQ(types.types["/word/document.xml"],
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
    types.types.insert_or_assign("/word/styles.xml", "y");
    EXPECT_EQ(types.types.size(), 13u);
    EXPECT_EQ(types.types["/word/styles.xml"], "y");
}

TEST(Documents, SetDocumentDropsOldBody) {
    DocxPackage package = new_docx_package();
    package.document.children.emplace_back(Paragraph{});
    package.document.section_property.columns = 1;
    package = set_document(std::move(package), Document{});
    // The added paragraph is gone and the column count is back from 1 to 425, so the section
    // property is replaced along with the body.
    EXPECT_TRUE(package.document.children.empty());
    EXPECT_EQ(package.document.section_property.columns, 425u);
}

TEST(Documents, ParagraphBuilders) {
    // The qualifier is needed because a test body is a member of a class derived from
    // testing::Test, where a plain Run would name that class's own member function.
    docx::Run run = add_text(add_break(docx::Run{}, BreakType::Page), "x");
    ASSERT_EQ(run.children.size(), 2u);
    const Text* text = std::get_if<Text>(&run.children[1]);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->preserve_space);

    Paragraph p = set_paragraph_style(set_paragraph_style(Paragraph{}, "A"), "B");
    EXPECT_EQ(p.property.style, "B");

    RunFonts first;
    first.ascii = "Arial";
    first.cs = "Arial";
    RunFonts second;
    second.hi_ansi = "Courier";
    run = set_run_fonts(set_run_fonts(std::move(run), first), second);
    // Equality with second means that ascii and cs from the first call are gone too, not just
    // overwritten where second has a value.
    EXPECT_EQ(run.property->fonts, second);

    ParagraphBorders borders;
    Border bottom = new_paragraph_border(BorderPosition::Bottom);
    bottom.size = 6;
    borders = set_paragraph_border(std::move(borders), bottom);
    EXPECT_EQ(borders.bottom->size, 6u);
    EXPECT_FALSE(borders.top.has_value());
    bottom.size = 8;
    borders = set_paragraph_border(std::move(borders), bottom);
    EXPECT_EQ(borders.bottom->size, 8u);
    // Copied before borders is moved from. The InsideH border set next must leave the borders
    // equal to this copy, so that position is ignored for paragraphs.
    const ParagraphBorders before = borders;
    borders = set_paragraph_border(std::move(borders), new_paragraph_border(BorderPosition::InsideH));
    EXPECT_EQ(borders, before);

    const Border top = new_paragraph_border(BorderPosition::Top);
    EXPECT_EQ(top.border_type, BorderType::Single);
    EXPECT_EQ(top.size, 2u);
    EXPECT_EQ(top.space, 0u);
    EXPECT_EQ(top.color, "000000");

    const Hyperlink link = new_hyperlink({});
    EXPECT_TRUE(link.children.empty());
    // The address can be dereferenced although nothing was set; its three fields are empty.
    EXPECT_FALSE(link.address->relationship_id || link.address->anchor || link.address->target);

    const Delete del = new_delete(docx::Run{});
    EXPECT_EQ(del.mark->author, "unnamed");
    EXPECT_EQ(del.mark->date, "1970-01-01T00:00:00Z");
    EXPECT_EQ(del.runs.size(), 1u);
}

TEST(Documents, CloneIsDeep) {
    Paragraph p = add_run(Paragraph{}, add_text(docx::Run{}, "a"));
    p.attributes = {{"w:rsidR", "00AB"}};
    std::vector<Paragraph> source{p};
    std::vector<Paragraph> copy = clone_paragraphs(source);
    // The source keeps its "a" only if the paragraph, the run and the text were copied and not
    // shared.
    std::get<Text>(std::get<docx::Run>(copy[0].children[0]).children[0]).text = "b";
    EXPECT_EQ(std::get<Text>(std::get<docx::Run>(source[0].children[0]).children[0]).text, "a");
    EXPECT_EQ(copy[0].attributes, source[0].attributes);
}

TEST(Documents, TableDefaults) {
    const DocxTable empty = new_table({});
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_TRUE(empty.grid.empty());
    EXPECT_EQ(empty.property.justification, "left");
    EXPECT_EQ(empty.property.width, (TableWidth{0, WidthType::Auto}));
    EXPECT_FALSE(empty.property.indent.has_value());
    EXPECT_EQ(empty.property.cell_margins, (TableCellMargins{55, 54, 55, 55}));
    const TableBorders b = default_table_borders();
    ASSERT_TRUE(b.top && b.left && b.bottom && b.right && b.inside_h && b.inside_v);
    EXPECT_EQ(b.left->position, BorderPosition::Left);
    EXPECT_EQ(b.inside_v->position, BorderPosition::InsideV);
    EXPECT_EQ(b.inside_h->color, "000000");

    // One numbered cell is enough, even in second place: the builders pass the flag up from cell
    // to row and from row to table.
    TableCell numbered;
    numbered.has_numbering = true;
    const TableRow row = new_table_row({TableCell{}, numbered});
    EXPECT_TRUE(row.has_numbering);
    EXPECT_TRUE(new_table({row}).has_numbering);
    EXPECT_FALSE(new_table({new_table_row({TableCell{}})}).has_numbering);
}

TEST(Documents, StyleBuilders) {
    const Style normal = new_normal_style();
    EXPECT_TRUE(normal.style_id.empty());
    EXPECT_TRUE(normal.name.empty());
    EXPECT_EQ(normal.next, "Normal");
    EXPECT_EQ(normal.style_type, StyleType::Paragraph);

    Style style = new_style("Strong", StyleType::Character);
    style.based_on = "Base";
    style.run_property.bold = true;
    RunFonts old_fonts;
    old_fonts.ascii = "A";
    style = set_style_fonts(std::move(style), old_fonts);
    RunFonts fonts;
    fonts.cs = "C";
    style = set_style_fonts(std::move(style), fonts);
    // Only the fonts are replaced, ascii "A" included; the bold flag, base style and id set
    // earlier survive.
    EXPECT_EQ(style.run_property.fonts, fonts);
    EXPECT_EQ(style.run_property.bold, true);
    EXPECT_EQ(style.based_on, "Base");
    EXPECT_EQ(style.style_id, "Strong");
}

TEST(Documents, ReadyMadeLists) {
    const AbstractNumbering bullet = new_bullet_numbering(3);
    ASSERT_EQ(bullet.levels.size(), 9u);
    EXPECT_EQ(bullet.id, 3u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(bullet.levels[i].level, i);
        EXPECT_EQ(bullet.levels[i].jc, "left");
        // The marks alternate by level: 0, 2, 4, 6 and 8 share one, and 1, 3, 5 and 7 the other.
        EXPECT_EQ(bullet.levels[i].text, i % 2 == 0 ? "\xE2\x80\xA2" : "\xE2\x80\x93");
        EXPECT_FALSE(bullet.levels[i].pstyle.has_value());
    }
    const AbstractNumbering decimal = new_decimal_numbering(1);
    // Levels count from 0 but the placeholder counts from 1, so level 8 reads "%9.".
    const Level& decimal8 = decimal.levels[8];
    EXPECT_EQ(decimal8.text, "%9.");
    EXPECT_EQ(decimal8.start, 1u);
    // The text starts at 6240 and the number hangs 480 before it, at 5760, which is 8 × 720.
    EXPECT_EQ(decimal8.paragraph_property.indent->start, 6240);
    EXPECT_EQ(decimal8.paragraph_property.indent->special_indent, SpecialIndent(Hanging{480}));
    const AbstractNumbering plain = new_plain_list_numbering(4);
    // The same step of 720 per level with no hanging part: 3 × 720 = 2160, and 0 at level 0.
    EXPECT_EQ(plain.levels[3].paragraph_property.indent->start, 2160);
    EXPECT_EQ(plain.levels[0].paragraph_property.indent->start, 0);
    EXPECT_EQ(plain.levels[0].suffix, "nothing");
    EXPECT_TRUE(plain.levels[0].text.empty());
    EXPECT_FALSE(plain.levels[0].paragraph_property.indent->special_indent.has_value());
    EXPECT_EQ(new_space_bullet_numbering(5).levels[1].text, " ");
}

}  // namespace
}  // namespace veltro::docx

namespace veltro::docx {
namespace {

TEST(Documents, BoxesCopyDeepAndSurviveMoves) {
    // The comment box holds a default value from the start, so its id can be set without creating
    // a comment first.
    CommentRangeStart start;
    start.comment->id = 4;
    CommentRangeStart copy = start;
    copy.comment->id = 5;
    EXPECT_EQ(start.comment->id, 4u);
    CommentRangeStart moved = std::move(start);
    EXPECT_EQ(moved.comment->id, 4u);
    EXPECT_EQ(start.comment->id, 0u);  // a moved-from box holds a default value
    EXPECT_FALSE(moved == copy);

    // An optional box behaves like std::optional: it starts empty, compares with nullopt and with
    // a plain value, and throws from value() once reset.
    RunProperty p;
    EXPECT_FALSE(p.fonts.has_value());
    EXPECT_TRUE(p.fonts == std::nullopt);
    RunFonts fonts;
    fonts.ascii = "A";
    p.fonts = fonts;
    RunProperty q = p;
    q.fonts->ascii = "B";
    EXPECT_EQ(p.fonts->ascii, "A");
    EXPECT_TRUE(p.fonts == fonts);
    EXPECT_FALSE(p == q);
    p.fonts.reset();
    EXPECT_FALSE(p.fonts);
    EXPECT_THROW(p.fonts.value(), std::bad_optional_access);
}

}  // namespace
}  // namespace veltro::docx
