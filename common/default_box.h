// A value most holders leave at its default, held behind one pointer.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace veltro {

// A value that most holders leave at its default, kept on the heap only
// when it differs: such a holder costs one pointer. Reads of a holder at the
// default see one shared default value; writes through it give the holder
// its own value. Copies are deep, equality compares the values.
template <typename T>
class DefaultBox {
public:
    DefaultBox() = default;
    DefaultBox(const T& value) { *this = value; }
    DefaultBox(T&& value) { *this = std::move(value); }
    // The parts of the value's braced form: "text" for a string, {url, title},
    // {citation}.
    template <typename... A>
        requires(sizeof...(A) >= 1 && requires { T{std::declval<A>()...}; } &&
                 !(sizeof...(A) == 1 && ((std::is_same_v<std::decay_t<A>, T> ||
                                          std::is_same_v<std::decay_t<A>, DefaultBox>) && ...)))
    DefaultBox(A&&... parts) : DefaultBox(T{std::forward<A>(parts)...}) {}
    DefaultBox(const DefaultBox& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
    DefaultBox(DefaultBox&&) noexcept = default;
    DefaultBox& operator=(const DefaultBox& other) {
        if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
        return *this;
    }
    DefaultBox& operator=(DefaultBox&&) noexcept = default;
    DefaultBox& operator=(const T& value) {
        if (value == default_value()) ptr_.reset();
        else ptr_ = std::make_unique<T>(value);
        return *this;
    }
    DefaultBox& operator=(T&& value) {
        if (value == default_value()) ptr_.reset();
        else ptr_ = std::make_unique<T>(std::move(value));
        return *this;
    }

    // True while no value of its own is held (a value written through the
    // box may still equal the default).
    bool is_default() const { return ptr_ == nullptr; }

    const T& operator*() const { return ptr_ ? *ptr_ : default_value(); }
    const T* operator->() const { return &**this; }
    T& operator*() {
        if (!ptr_) ptr_ = std::make_unique<T>();
        return *ptr_;
    }
    T* operator->() { return &**this; }

    friend bool operator==(const DefaultBox& a, const DefaultBox& b) { return *a == *b; }

private:
    static const T& default_value() {
        static const T value{};
        return value;
    }
    std::unique_ptr<T> ptr_;
};

}  // namespace veltro
