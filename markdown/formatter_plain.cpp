// Plain text of whole subtrees, for content nested deeper than the
// formatter walks.
#include <string>
#include <variant>
#include <vector>

#include "markdown/formatter_state.h"

namespace veltro {
namespace {

// Gathers the text of a subtree with an explicit stack.
class PlainTextWalk {
public:
    // The callers below set exactly one of the two pointers. Nodes wait on a last-in, first-out
    // stack on the heap, so a deep subtree takes no more call stack than a flat one; visit adds
    // text or pushes the children to be seen next. A walk serves one call only, since the result
    // is moved out at the end.
    std::string run(const Block* block, const Inline* element) {
        if (block != nullptr) stack_.push_back(block);
        if (element != nullptr) stack_.push_back(element);
        while (!stack_.empty()) {
            const Ref ref = stack_.back();
            stack_.pop_back();
            if (const auto* b = std::get_if<const Block*>(&ref)) visit(**b);
            else visit(*std::get<const Inline*>(ref));
        }
        // Line feeds, returns and tabs inside code, raw text or formulas become one space each, so
        // the result stays on a single line.
        for (char& c : out_)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        return std::move(out_);
    }

private:
    using Ref = std::variant<const Block*, const Inline*>;

    // Pushed last to first, so that the first child is on top and comes off next: a, b, c go in as
    // c, b, a. Only addresses are stored, so the tree must stay alive and unchanged during the
    // walk.
    void push(const Inlines& xs) {
        for (auto it = xs.rbegin(); it != xs.rend(); ++it) stack_.push_back(&*it);
    }
    void push(const Blocks& xs) {
        for (auto it = xs.rbegin(); it != xs.rend(); ++it) stack_.push_back(&*it);
    }
    // Parts blocks by one space. A container and its first child both ask for it, and the check on
    // the last character keeps the second request from adding another; at the very start nothing
    // is added.
    void gap() {
        if (!out_.empty() && out_.back() != ' ') out_ += ' ';
    }

    void visit(const Block& b) {
        gap();
        if (const auto* p = std::get_if<Plain>(&b)) push(p->content);
        else if (const auto* p = std::get_if<Para>(&b)) push(p->content);
        else if (const auto* h = std::get_if<Header>(&b)) push(h->content);
        else if (const auto* c = std::get_if<CodeBlock>(&b)) out_ += c->text;
        else if (const auto* r = std::get_if<RawBlock>(&b)) out_ += r->text;
        else if (const auto* q = std::get_if<BlockQuote>(&b)) push(q->content);
        else if (const auto* d = std::get_if<Div>(&b)) push(d->content);
        else if (const auto* lb = std::get_if<LineBlock>(&b)) {
            for (auto it = lb->lines.rbegin(); it != lb->lines.rend(); ++it) push(*it);
        } else if (const auto* l = std::get_if<BulletList>(&b)) {
            for (auto it = l->items.rbegin(); it != l->items.rend(); ++it) push(*it);
        } else if (const auto* l = std::get_if<OrderedList>(&b)) {
            for (auto it = l->items.rbegin(); it != l->items.rend(); ++it) push(*it);
        } else if (const auto* dl = std::get_if<DefinitionList>(&b)) {
            // Definitions go on the stack before their term, so the term comes off first: term T
            // with definitions D1 and D2 is pushed as D2, D1, T.
            for (auto it = dl->items.rbegin(); it != dl->items.rend(); ++it) {
                for (auto d = it->definitions.rbegin(); d != it->definitions.rend(); ++d) push(*d);
                push(it->term);
            }
        } else if (const auto* t = std::get_if<Table>(&b)) {
            // Reading order is caption, header, rows, so they are pushed the other way round, each
            // row from its last cell.
            for (auto r = t->rows.rbegin(); r != t->rows.rend(); ++r)
                for (auto c = r->rbegin(); c != r->rend(); ++c) push(*c);
            for (auto c = t->header.rbegin(); c != t->header.rend(); ++c) push(*c);
            push(t->caption);
        }
    }

    void visit(const Inline& x) {
        if (const auto* s = std::get_if<Str>(&x)) out_ += s->text;
        else if (std::holds_alternative<Space>(x) || std::holds_alternative<SoftBreak>(x) ||
                 std::holds_alternative<LineBreak>(x))
            out_ += ' ';
        else if (const auto* c = std::get_if<Code>(&x)) out_ += c->text;
        else if (const auto* m = std::get_if<Math>(&x)) out_ += m->text;
        else if (const auto* r = std::get_if<RawInline>(&x)) out_ += r->text;
        else if (const auto* e = std::get_if<Emph>(&x)) push(e->content);
        else if (const auto* e = std::get_if<Strong>(&x)) push(e->content);
        else if (const auto* e = std::get_if<Strikeout>(&x)) push(e->content);
        else if (const auto* e = std::get_if<Superscript>(&x)) push(e->content);
        else if (const auto* e = std::get_if<Subscript>(&x)) push(e->content);
        else if (const auto* e = std::get_if<SmallCaps>(&x)) push(e->content);
        else if (const auto* e = std::get_if<Span>(&x)) push(e->content);
        else if (const auto* e = std::get_if<Quoted>(&x)) push(e->content);
        else if (const auto* e = std::get_if<Cite>(&x)) push(e->content);
        else if (const auto* e = std::get_if<Link>(&x)) push(e->content);
        else if (const auto* e = std::get_if<Image>(&x)) push(e->content);
        else if (const auto* n = std::get_if<Note>(&x)) {
            // A note's text is put where its mark would stand; the space parts it from the word
            // before, and gap() of its first block then adds nothing.
            out_ += ' ';
            push(n->content);
        }
    }

    std::vector<Ref> stack_;
    std::string out_;
};

}  // namespace

std::string deep_plain_text(const Block& block) { return PlainTextWalk().run(&block, nullptr); }
std::string deep_plain_text(const Inline& element) { return PlainTextWalk().run(nullptr, &element); }

}  // namespace veltro
