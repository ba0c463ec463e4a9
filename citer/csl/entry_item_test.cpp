/*
 * Turns small bibliography entries into CSL items and checks both the chosen type and the
 * variables filled. A table of kinds, with or without a parent, drives csl_type. One chapter
 * inside a book inside a series then goes through item_from_entry, with some values present at
 * several levels and some at one, so the result shows which level won.
 */
#include "citer/csl/entry_item.h"

#include <gtest/gtest.h>

namespace veltro::citer::csl {
namespace {

Entry parent(EntryKind kind, const char* title) {
    Entry p;
    p.key = std::string("_parent_") + title;
    p.kind = kind;
    p.title = title;
    return p;
}

TEST(CslEntryItem, TypesByKindAndParent) {
    struct Case {
        EntryKind kind;
        // Empty for an entry without a parent; that alone turns "article-journal" into "article".
        std::optional<EntryKind> parent;
        const char* type;
    };
    const Case cases[] = {
        {EntryKind::Article, EntryKind::Periodical, "article-journal"},
        {EntryKind::Article, std::nullopt, "article"},
        {EntryKind::Chapter, EntryKind::Book, "chapter"},
        {EntryKind::Conference, EntryKind::Proceedings, "paper-conference"},
        {EntryKind::ReferenceEntry, EntryKind::ReferenceWork, "entry-encyclopedia"},
        {EntryKind::Video, EntryKind::Periodical, "broadcast"},
        {EntryKind::Video, std::nullopt, "motion_picture"},
        {EntryKind::WebPage, std::nullopt, "webpage"},
        {EntryKind::LegalCase, std::nullopt, "legal_case"},
        {EntryKind::Miscellaneous, std::nullopt, "document"},
    };
    for (const auto& c : cases) {
        Entry e;
        e.kind = c.kind;
        if (c.parent) e.parents.push_back(parent(*c.parent, "P"));
        EXPECT_EQ(csl_type(e), c.type);
    }
}

TEST(CslEntryItem, FieldsBecomeVariables) {
    Entry e;
    e.key = "k";
    e.kind = EntryKind::Chapter;
    e.title = "A <i>chapter</i>";
    // The values are name, given name, prefix, suffix, the literal flag and dropping prefix. For a
    // literal name such as ACME Corp, to_name keeps the name whole and ignores the other parts.
    e.authors = {Person{"Gogh", "Vincent", "van", "Jr.", false, std::nullopt}, Person{"ACME Corp", std::nullopt, std::nullopt, std::nullopt, true, std::nullopt}};
    // Only the place is given. Name and place are filled separately, so the item ends up with the
    // parent's Springer and the entry's own Cham.
    e.publisher = Publisher{std::nullopt, "Cham"};
    e.volume = NumberOrText{"3", true};
    e.page_range = "45-67";
    // DOI and ISBN have variables of their own, while an arXiv id goes to "number", where the
    // first value set stays.
    e.serials = {{SerialKind::Doi, "10.1/x"}, {SerialKind::Arxiv, "2101.00001"}, {SerialKind::Isbn, "978-3"}};
    e.url = "https://example.org";
    e.accessed = Date{2023, 1, 10, false};
    // A missing day becomes 0 in the item, and the last value, approximate, becomes circa.
    e.date = Date{2018, 5, std::nullopt, true};
    Entry book = parent(EntryKind::Book, "The book");
    book.editors = {Person{"Lee", "Anna", std::nullopt, std::nullopt, false, std::nullopt}};
    book.publisher = Publisher{"Springer", "Berlin"};
    book.parents.push_back(parent(EntryKind::Anthology, "Series"));
    book.parents.back().volume = NumberOrText{"12", true};
    // The book is copied in here, so later changes have to go through e.parents.back() to have an
    // effect.
    e.parents.push_back(book);
    e.short_title = "Chapter";
    // Lists that go on: only those with names are marked.
    e.more_authors = true;
    e.parents.back().more_editors = true;
    // There are no translator names at either level, so set_et_al ignores this flag.
    e.more_translators = true;

    const Item it = item_from_entry(e);
    EXPECT_EQ(it.id, "k");
    EXPECT_EQ(it.type, "chapter");
    EXPECT_EQ(it.text.at("title"), "A <i>chapter</i>");
    ASSERT_EQ(it.names.at("author").size(), 2u);
    EXPECT_EQ(it.names.at("author")[0].non_dropping_particle, "van");
    EXPECT_EQ(it.names.at("author")[0].suffix, "Jr.");
    EXPECT_EQ(it.names.at("author")[1].literal, "ACME Corp");
    EXPECT_EQ(it.names.at("editor")[0].family, "Lee");
    EXPECT_EQ(it.text.at("publisher"), "Springer");      // from the parent: the entry names none
    EXPECT_EQ(it.text.at("publisher-place"), "Cham");    // the entry's own wins
    EXPECT_EQ(it.text.at("container-title"), "The book");
    EXPECT_EQ(it.text.at("collection-title"), "Series");
    EXPECT_EQ(it.text.at("collection-number"), "12");
    EXPECT_EQ(it.text.at("volume"), "3");
    EXPECT_EQ(it.text.at("page"), "45-67");
    EXPECT_EQ(it.text.at("DOI"), "10.1/x");
    EXPECT_EQ(it.text.at("number"), "2101.00001");
    EXPECT_EQ(it.text.at("ISBN"), "978-3");
    EXPECT_EQ(it.text.at("URL"), "https://example.org");
    EXPECT_EQ(it.dates.at("accessed").start.day, 10);
    EXPECT_EQ(it.dates.at("issued").start.year, 2018);
    EXPECT_EQ(it.dates.at("issued").start.month, 5);
    EXPECT_TRUE(it.dates.at("issued").circa);
    EXPECT_EQ(it.text.at("title-short"), "Chapter");
    // The order is that of marking: the entry's own author list first, then the editors taken over
    // from the parent.
    EXPECT_EQ(it.names_et_al, (std::vector<std::string>{"author", "editor"}));
}

}  // namespace
}  // namespace veltro::citer::csl
