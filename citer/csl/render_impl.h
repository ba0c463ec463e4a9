// Internal to the renderer: the state of one rendering pass, shared by
// render.cpp (elements), render_names.cpp and render_date.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "citer/csl/render.h"
#include "citer/csl/rich_text.h"

namespace veltro::citer::csl::detail {

class Renderer {
public:
    explicit Renderer(const RenderRequest& request);

    Node layout();
    Node macro(std::size_t index);

    // Evaluates elements, appending their output (cs:choose adds its
    // branch's output directly).
    void elements(const Elements& elements, std::vector<Node>& out);

    // Value of a text or number variable ("" when empty or substituted).
    std::string value(std::string_view variable, TermForm form = TermForm::Long) const;
    // The same, substituted or not (what conditions test).
    std::string item_value(std::string_view variable, TermForm form = TermForm::Long) const;

    const RenderRequest& req;
    const Style& style;
    const Terms& terms;
    const Item& item;

private:
    std::optional<NameOptions> own_inherited_;  // when the request keeps no cache

public:
    const NameOptions& inherited;  // style, then citation or bibliography options

private:
    std::optional<ItemIndex> own_index_;  // when the request brings none
    const ItemIndex& index_;           // the item's variables

private:
    void element(const Element& element, std::vector<Node>& out);
    void text(const TextElement& e, std::vector<Node>& out);
    void number(const NumberElement& e, std::vector<Node>& out);
    void label(const LabelElement& e, std::vector<Node>& out);
    void group(const GroupElement& e, std::vector<Node>& out);
    void choose(const ChooseElement& e, std::vector<Node>& out);
    bool condition(const Condition& c, Match match);
    std::string numbers_text(std::string_view value, NumberForm form, std::string_view variable) const;
    std::optional<std::string> locator_term(std::string_view word) const;
    std::string trigraph() const;
    // The cite's locator label (term name) and text.
    const std::pair<std::string, std::string>& locator() const;
    std::pair<std::string, std::string> find_locator() const;
    std::optional<std::string> labelled_numbers(std::string_view value, NumberForm form,
                                                std::string_view variable) const;
    bool test(const Condition& c, const std::string& value) const;

    // render_names.cpp
    // The options of a cs:name over the inherited ones.
    const NameOptions& name_options(const NameElement& name, NameOptions& scratch) const;
    void names(const NamesElement& e, std::vector<Node>& out);
    Node name_list(const NamesElement& e, const NameElement& name, const EtAlElement& et_al, const std::string& variable,
                   const std::vector<Name>& list, const NameOptions& options, bool has_label_term);
    Node one_name(const NameElement& name, const NameOptions& options, const Name& n, bool inverted, NameForm form,
                  GivenLevel level);
    Node names_label(const LabelElement& label, std::string_view variable, std::size_t count);

    // render_date.cpp
    void date(const DateElement& e, std::vector<Node>& out);
    Node date_parts(const DateElement& e, const std::vector<DatePartElement>& parts, const std::string& delimiter,
                    const DateValue& value);
    Node date_part(const DatePartElement& part, const DateParts& d, bool with_suffix_letters);

public:
    // Finishes a node for an element: text-case, strip-periods, quotes,
    // decorations, affixes and display of `common`.
    Node decorate(Node content, const Common& common, bool apply_text_case = true) const;
    // The same, put at the end of `out`; returns the node put there.
    Node& emit(std::vector<Node>& out, Node&& content, const Common& common, bool apply_text_case = true) const;
    // Their text-case and strip-periods only.
    // (In the header: most elements ask for neither, and the call is made
    // for every piece of output.)
    void transform(Node& content, const Common& common, bool apply_case) const {
        if (common.strip_periods) strip_periods(content);
        if (apply_case && common.text_case != TextCase::None) apply_text_case(content, common.text_case, english());
    }
    // Takes the nodes of `out` from `mark` on (the output of a macro or
    // cs:group) as one group, put in their place as emit() puts it; one node
    // stays as it is when the element puts nothing around it.
    void close_group(std::vector<Node>& out, std::size_t mark, const Common& common, bool apply_text_case,
                     const std::string* delimiter) const;
    const std::string& term(std::string_view name, TermForm form, bool plural) const;
    GivenLevel given_level(const std::string& variable, int index, const Name& name) const;

    // Whether the item's text is English (is_english), asked once.
    bool english() const {
        if (!english_) english_ = is_english(style, item);
        return *english_;
    }
    // Whether a variable of any kind (text, names, date) has a value.
    bool has_variable(std::string_view variable) const;

    // The item's variables.
    const std::string* text_of(std::string_view v) const { return index_.text(v); }
    const std::vector<Name>* names_of(std::string_view v) const { return index_.names(v); }
    const DateValue* date_of(std::string_view v) const { return index_.date(v); }

    // Group suppression: variables called, and those of them with output.
    int called = 0;
    int nonempty = 0;
    // Substituted variables (a few at most), in the order suppressed: views
    // of the style's names or of literals, which outlive the renderer.
    std::vector<std::string_view> suppressed;
    bool is_suppressed(std::string_view variable) const {
        for (const std::string_view s : suppressed)
            if (s == variable) return true;
        return false;
    }
    void suppress(std::string_view variable) {
        if (!is_suppressed(variable)) suppressed.emplace_back(variable);
    }
    bool substituting = false;  // variables rendered now are suppressed for the rest
    const NamesElement* substitute_parent = nullptr;  // the cs:names being substituted
    bool year_suffix_placed = false;
    bool implicit_year_suffix = false;
    bool names_seen = false;
    int depth = 0;
    int disambiguate_seen = 0;  // disambiguate conditions met so far
    bool key_rule_used = false;  // ambiguity_key left something out

private:
    mutable std::optional<bool> english_;
    mutable std::optional<std::pair<std::string, std::string>> locator_;  // asked once
};

}  // namespace veltro::citer::csl::detail
