/*
 * Checks how bibtex_persons splits a name list and sorts the words of each name into given name,
 * particle, family name and suffix. One table compares whole persons, built by two small helpers;
 * the other looks only at the number of persons and the flag for lists that go on.
 */
#include "citer/bibtex_names.h"

#include <gtest/gtest.h>

namespace veltro::citer {
namespace {

// The "von" part is a dropping particle.
Person person(std::string name, std::optional<std::string> given = {}, std::optional<std::string> von = {},
              std::optional<std::string> suffix = {}) {
    // Parts not passed stay unset and the name is not literal, so a comparison also fails on a
    // part that should not be there.
    Person p;
    p.name = std::move(name);
    p.given_name = std::move(given);
    p.dropping_prefix = std::move(von);
    p.suffix = std::move(suffix);
    return p;
}

Person literal(std::string name) {
    Person p;
    p.name = std::move(name);
    p.literal = true;
    return p;
}

TEST(BibtexPersons, TheThreeFormsParticlesAndLiterals) {
    struct Case {
        const char* latex;
        std::vector<Person> persons;
    };
    // In "Jean de la Fontaine" the first lower-case word is at index 1 and the last at index 2, so
    // the particle is "de la" and the rest the family name. A plain brace group has no case, which
    // keeps {von Humboldt} whole as a family name. A doubled "and" encloses no words and adds
    // nobody.
    const Case cases[] = {
        {"Donald E. Knuth", {person("Knuth", "Donald E.")}},
        {"Knuth, Donald E.", {person("Knuth", "Donald E.")}},
        {"Ludwig van Beethoven", {person("Beethoven", "Ludwig", "van")}},
        {"van Beethoven, Ludwig", {person("Beethoven", "Ludwig", "van")}},
        {"Jean de la Fontaine", {person("Fontaine", "Jean", "de la")}},
        {"de la Fontaine, Jr., Jean", {person("Fontaine", "Jean", "de la", "Jr.")}},
        {"Charles Louis Xavier Joseph de la Vall{\\'e}e Poussin",
         {person("Vallée Poussin", "Charles Louis Xavier Joseph", "de la")}},
        {"D.~E. Knuth", {person("Knuth", "D. E.")}},
        {"Aristotle", {person("Aristotle")}},
        {"Kurt G{\\\"o}del and Alan M. Turing", {person("Gödel", "Kurt"), person("Turing", "Alan M.")}},
        {"{\\'E}mile Zola", {person("Zola", "Émile")}},
        {"{World Health Organization}", {literal("World Health Organization")}},
        {"{Barnes and Noble} and Doe, Jane", {literal("Barnes and Noble"), person("Doe", "Jane")}},
        {"Doe, Jane and others", {person("Doe", "Jane")}},
        {"Doe, Jane AND Roe, Richard", {person("Doe", "Jane"), person("Roe", "Richard")}},
        {"Doe, Jane and and Roe, R.", {person("Doe", "Jane"), person("Roe", "R.")}},
        {"  ", {}},
        {"Alexander {von Humboldt}", {person("von Humboldt", "Alexander")}},
        {"Cooper, {\\relax Ch}ristopher", {person("Cooper", "Christopher")}},
    };
    for (const Case& c : cases) EXPECT_EQ(bibtex_persons(c.latex).persons, c.persons) << c.latex;
}

TEST(BibtexPersons, OthersAtTheEndMarksTheListAsGoingOn) {
    struct Case {
        const char* latex;
        std::size_t persons;
        bool others;
    };
    // The flag needs "others" to be the last name with a person already read. The braced form
    // differs because the comparison sees the braces too.
    const Case cases[] = {
        {"Welch, Greg and Bishop, Gary and others", 2, true},
        {"Doe, Jane AND OTHERS", 1, true},
        {"Doe, Jane", 1, false},
        // Nobody to go on from; in the middle it is only dropped.
        {"others", 0, false},
        {"Doe, Jane and others and Roe, R.", 2, false},
        // In braces it is a name.
        {"Doe, Jane and {others}", 2, false},
    };
    for (const Case& c : cases) {
        const BibtexPersons read = bibtex_persons(c.latex);
        EXPECT_EQ(read.persons.size(), c.persons) << c.latex;
        EXPECT_EQ(read.others, c.others) << c.latex;
    }
}

}  // namespace
}  // namespace veltro::citer
