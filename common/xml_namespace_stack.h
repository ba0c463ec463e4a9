// The namespace declarations in scope while a document is read: a stack of
// bindings, a mark for each open element, and the innermost binding of each
// prefix found in constant time. Prefixes and URIs are kept in one byte
// stack, so a declaration costs no allocation of its own and an element
// declaring many namespaces stays cheap to open and to close.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml_prefix_index.h"

namespace veltro::xml {

class NamespaceStack {
public:
    static constexpr std::size_t npos = PrefixIndex::npos;

    // The scope of a newly opened element.
    void open() { marks_.push_back(entries_.size()); }

    // Binds `prefix` ("" for the default namespace) in the innermost scope.
    void declare(std::string_view prefix, std::string_view uri) {
        entries_.push_back({text_.size(), prefix.size(), uri.size(), npos});
        text_.append(prefix);
        text_.append(uri);
        entries_.back().shadowed = index_.bind(prefix, entries_.size() - 1, PrefixOf{*this});
    }

    // Ends the innermost scope; nothing when none is open.
    void close() {
        if (marks_.empty()) return;
        while (entries_.size() > marks_.back()) {
            const Entry& e = entries_.back();
            index_.restore(prefix_at(entries_.size() - 1), e.shadowed, PrefixOf{*this});
            text_.resize(e.at);
            entries_.pop_back();
        }
        marks_.pop_back();
    }

    void clear() {
        entries_.clear();
        marks_.clear();
        text_.clear();
        index_.clear();
    }

    // Position of the innermost binding of `prefix`, or npos.
    std::size_t find(std::string_view prefix) const { return index_.find(prefix, PrefixOf{*this}); }

    // Bindings in scope, outermost first; views stay valid until the
    // bindings change.
    std::size_t size() const { return entries_.size(); }
    std::string_view prefix_at(std::size_t i) const { return {text_.data() + entries_[i].at, entries_[i].prefix_size}; }
    std::string_view uri_at(std::size_t i) const {
        const Entry& e = entries_[i];
        return {text_.data() + e.at + e.prefix_size, e.uri_size};
    }

private:
    struct Entry {
        std::size_t at;  // prefix, then URI, in text_
        std::size_t prefix_size;
        std::size_t uri_size;
        std::size_t shadowed;  // the binding of the same prefix this one hides, or npos
    };
    struct PrefixOf {
        const NamespaceStack& stack;
        std::string_view operator()(std::size_t i) const { return stack.prefix_at(i); }
    };

    std::vector<Entry> entries_;
    std::vector<std::size_t> marks_;  // entries_ size when each open scope began
    std::string text_;
    PrefixIndex index_;
};

}  // namespace veltro::xml
