// The math node tree: one recursive value type that every formula passes
// through between a reader (TeX, OMML) and a writer (OMML, TeX).
//
// Plain owned values: every node owns its texts, children and lists; copies
// are deep, equality is structural (texts byte for byte, lists element by
// element). A formula is always a list of nodes (`MathNodes`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace veltro::math {

// Deepest nesting a reader builds and a tree walk descends into. Readers
// refuse deeper input; walks stop there instead of overflowing the stack.
inline constexpr std::size_t kMaxNestingDepth = 256;

enum class MathVariant : std::uint8_t {
    Normal,
    Bold,
    Italic,
    Monospace,
    SansSerif,
    DoubleStruck,
    Script,
    Fraktur,
    BoldItalic,
    SansSerifBold,
    SansSerifBoldItalic,
    BoldScript,
    BoldFraktur,
    SansSerifItalic,
};

enum class FracKind : std::uint8_t { Normal, Display, Inline, NoLine };

// Stored as one byte: 0 left, 1 centre, 2 right (TeX letters l, c, r).
enum class ColumnAlign : std::uint8_t { Left = 0, Center = 1, Right = 2 };

std::string_view variant_name(MathVariant v);
std::string_view frac_kind_name(FracKind k);

// Which types other than T itself convert straight into a Box<T>.
template <class T, class U>
inline constexpr bool kBoxAccepts = false;

// An exclusively owned child with value semantics: copying copies the
// pointee, comparing compares the pointees. A moved-from Box is empty and
// may only be assigned to or destroyed.
template <class T>
class Box {
public:
    Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit by design
    // Any alternative of T converts straight into a box.
    template <class U>
        requires kBoxAccepts<T, std::remove_cvref_t<U>>
    Box(U&& value) : ptr_(std::make_unique<T>(std::forward<U>(value))) {}  // NOLINT: implicit by design
    Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }
    T* get() { return ptr_.get(); }
    const T* get() const { return ptr_.get(); }

    friend bool operator==(const Box& a, const Box& b) {
        if (!a.ptr_ || !b.ptr_) return a.ptr_ == b.ptr_;
        return *a.ptr_ == *b.ptr_;
    }

private:
    std::unique_ptr<T> ptr_;
};

struct MathNode;
struct FencedItem;
using MathNodes = std::vector<MathNode>;
using MatrixCell = MathNodes;
using MatrixRow = std::vector<MatrixCell>;

// ---- Node variants (variant index in comments) ---------------------------

/* 0 */ struct Number { std::string text; friend bool operator==(const Number&, const Number&) = default; };
/* 1 */ struct Row { MathNodes nodes; friend bool operator==(const Row&, const Row&) = default; };
/* 2 */ struct Fenced {
    std::string open;   // empty: no delimiter
    std::string close;  // empty: no delimiter
    std::vector<FencedItem> items;

    // Special members are defined below, once FencedItem is complete: clang
    // instantiates the vector's constexpr members eagerly otherwise.
    Fenced();
    Fenced(std::string open, std::string close, std::vector<FencedItem> items);
    Fenced(const Fenced&);
    Fenced(Fenced&&) noexcept;
    Fenced& operator=(const Fenced&);
    Fenced& operator=(Fenced&&) noexcept;
    ~Fenced();
    friend bool operator==(const Fenced&, const Fenced&);
};
/* 3 */ struct Letter { std::string text; friend bool operator==(const Letter&, const Letter&) = default; };
/* 4 */ struct Function { std::string name; friend bool operator==(const Function&, const Function&) = default; };
/* 5 */ struct Operator { std::string text; friend bool operator==(const Operator&, const Operator&) = default; };
/* 6 */ struct AccentMark { std::string mark; friend bool operator==(const AccentMark&, const AccentMark&) = default; };
/* 7 */ struct OverMark { std::string mark; friend bool operator==(const OverMark&, const OverMark&) = default; };
/* 8 */ struct UnderMark { std::string mark; friend bool operator==(const UnderMark&, const UnderMark&) = default; };
/* 9 */ struct Space {
    std::int32_t numerator = 0;
    std::int32_t denominator = 1;  // never 0
    friend bool operator==(const Space&, const Space&) = default;
};
/* 10 */ struct Sub {
    Box<MathNode> base;
    Box<MathNode> subscript;
    friend bool operator==(const Sub&, const Sub&) = default;
};
/* 11 */ struct Sup {
    Box<MathNode> base;
    Box<MathNode> superscript;
    friend bool operator==(const Sup&, const Sup&) = default;
};
/* 12 */ struct SubSup {
    Box<MathNode> base;
    Box<MathNode> subscript;
    Box<MathNode> superscript;
    friend bool operator==(const SubSup&, const SubSup&) = default;
};
// `implicit_limits` on Over and Under: the limits sit there by the base's own
// convention (a big operator's limits) rather than by explicit request.
// The OMML writer ignores it; the TeX parser and the n-ary grouping keep it.
/* 13 */ struct Over {
    Box<MathNode> base;
    Box<MathNode> over;
    bool implicit_limits = false;
    friend bool operator==(const Over&, const Over&) = default;
};
/* 14 */ struct Under {
    Box<MathNode> base;
    Box<MathNode> under;
    bool implicit_limits = false;
    friend bool operator==(const Under&, const Under&) = default;
};
/* 15 */ struct UnderOver {
    Box<MathNode> base;
    Box<MathNode> under;
    Box<MathNode> over;
    bool implicit_limits = false;  // false: TeX writes \limits
    friend bool operator==(const UnderOver&, const UnderOver&) = default;
};
/* 16 */ struct Phantom { Box<MathNode> body; friend bool operator==(const Phantom&, const Phantom&) = default; };
/* 17 */ struct Boxed { Box<MathNode> body; friend bool operator==(const Boxed&, const Boxed&) = default; };
/* 18 */ struct Frac {
    Box<MathNode> numerator;
    Box<MathNode> denominator;
    FracKind kind = FracKind::Normal;
    friend bool operator==(const Frac&, const Frac&) = default;
};
/* 19 */ struct Root {
    Box<MathNode> degree;
    Box<MathNode> radicand;
    friend bool operator==(const Root&, const Root&) = default;
};
/* 20 */ struct Sqrt { Box<MathNode> radicand; friend bool operator==(const Sqrt&, const Sqrt&) = default; };
// The size (numerator/denominator, a scale factor) is informational: the
// writers do not represent it.
/* 21 */ struct SizedDelimiter {
    Box<MathNode> delimiter;
    std::int32_t numerator = 1;
    std::int32_t denominator = 1;
    friend bool operator==(const SizedDelimiter&, const SizedDelimiter&) = default;
};
/* 22 */ struct Matrix {
    std::vector<ColumnAlign> column_aligns;  // may be empty or differ from the cell count
    std::vector<MatrixRow> rows;             // rows may differ in length
    friend bool operator==(const Matrix&, const Matrix&) = default;
};
/* 23 */ struct Text {
    std::string text;
    MathVariant variant = MathVariant::Normal;
    friend bool operator==(const Text&, const Text&) = default;
};
/* 24 */ struct Styled {
    MathVariant variant = MathVariant::Normal;
    MathNodes nodes;
    friend bool operator==(const Styled&, const Styled&) = default;
};

using MathNodeVariant =
    std::variant<Number, Row, Fenced, Letter, Function, Operator, AccentMark, OverMark, UnderMark, Space, Sub, Sup,
                 SubSup, Over, Under, UnderOver, Phantom, Boxed, Frac, Root, Sqrt, SizedDelimiter, Matrix, Text, Styled>;

template <class U, class V>
inline constexpr bool kIsAlternative = false;
template <class U, class... Ts>
inline constexpr bool kIsAlternative<U, std::variant<Ts...>> = (std::is_same_v<U, Ts> || ...);
template <class U>
inline constexpr bool kBoxAccepts<MathNode, U> = kIsAlternative<U, MathNodeVariant>;

struct MathNode : MathNodeVariant {
    using MathNodeVariant::MathNodeVariant;
    using MathNodeVariant::operator=;
    const MathNodeVariant& base() const { return *this; }
    MathNodeVariant& base() { return *this; }
    friend bool operator==(const MathNode& a, const MathNode& b) { return a.base() == b.base(); }
};

// A separator placed between the items of a fence (a middle bar; in OMML the
// fence's separator character).
struct Middle {
    std::string text;
    friend bool operator==(const Middle&, const Middle&) = default;
};

// One item of a Fenced node: a node, or a separator.
using FencedItemVariant = std::variant<MathNode, Middle>;
struct FencedItem : FencedItemVariant {
    using FencedItemVariant::FencedItemVariant;
    using FencedItemVariant::operator=;
    const FencedItemVariant& base() const { return *this; }
    FencedItemVariant& base() { return *this; }
    friend bool operator==(const FencedItem& a, const FencedItem& b) { return a.base() == b.base(); }
};

inline Fenced::Fenced() = default;
inline Fenced::Fenced(std::string o, std::string c, std::vector<FencedItem> i)
    : open(std::move(o)), close(std::move(c)), items(std::move(i)) {}
inline Fenced::Fenced(const Fenced&) = default;
inline Fenced::Fenced(Fenced&&) noexcept = default;
inline Fenced& Fenced::operator=(const Fenced&) = default;
inline Fenced& Fenced::operator=(Fenced&&) noexcept = default;
inline Fenced::~Fenced() = default;
inline bool operator==(const Fenced& a, const Fenced& b) {
    return a.open == b.open && a.close == b.close && a.items == b.items;
}

// Small builders for the common shapes.
inline MathNode empty_row() { return Row{}; }
inline bool is_empty_row(const MathNode& n) {
    const auto* r = std::get_if<Row>(&n);
    return r && r->nodes.empty();
}

}  // namespace veltro::math
