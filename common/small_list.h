// A list that keeps a single element in place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace veltro {

// A contiguous sequence with the parts of std::vector's interface that lists
// of children use, for lists that mostly hold one element: the first element
// is kept in the list itself, so a list of one takes no allocation; a second
// one moves them all to the heap. Copies are deep, equality compares the
// elements in order. Iterators are pointers, invalidated as by std::vector.
template <typename T>
class SmallList {
public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;

    SmallList() noexcept {}
    SmallList(std::initializer_list<T> elements) {
        reserve(elements.size());
        for (const T& e : elements) emplace_back(e);
    }
    SmallList(const SmallList& other) {
        reserve(other.size());
        for (const T& e : other) emplace_back(e);
    }
    SmallList(SmallList&& other) noexcept { take(other); }
    SmallList& operator=(const SmallList& other) {
        if (this != &other) *this = SmallList(other);
        return *this;
    }
    SmallList& operator=(SmallList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    SmallList& operator=(std::initializer_list<T> elements) { return *this = SmallList(elements); }
    ~SmallList() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }

    T* data() { return capacity_ == 1 ? &one_ : heap_; }
    const T* data() const { return capacity_ == 1 ? &one_ : heap_; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }

    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& at(std::size_t i) { return const_cast<T&>(std::as_const(*this).at(i)); }
    const T& at(std::size_t i) const {
        if (i >= size_) throw std::out_of_range("SmallList::at: index " + std::to_string(i) + " >= size");
        return data()[i];
    }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == capacity_) {
            // Made first: the arguments may name an element of this list.
            T value(std::forward<Args>(args)...);
            grow(2 * capacity_);
            return *::new (static_cast<void*>(data() + size_++)) T(std::move(value));
        }
        return *::new (static_cast<void*>(data() + size_++)) T(std::forward<Args>(args)...);
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }

    void reserve(std::size_t count) {
        if (count > capacity_) grow(count);
    }
    void clear() {
        std::destroy(begin(), end());
        size_ = 0;
    }

    friend bool operator==(const SmallList& a, const SmallList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    static_assert(std::is_nothrow_move_constructible_v<T>);

    // Moves the elements to a heap block of `count` places.
    void grow(std::size_t count) {
        if (count > UINT32_MAX) throw std::length_error("SmallList: too many elements");
        std::allocator<T> alloc;
        T* block = alloc.allocate(count);
        std::uninitialized_move(begin(), end(), block);
        const std::uint32_t size = size_;
        release();
        heap_ = block;
        size_ = size;
        capacity_ = static_cast<std::uint32_t>(count);
    }
    // Destroys the elements and frees the heap block; leaves the list empty.
    void release() noexcept {
        std::destroy(begin(), end());
        if (capacity_ != 1) std::allocator<T>().deallocate(heap_, capacity_);
        size_ = 0;
        capacity_ = 1;
    }
    // Takes over the elements of `other`, leaving it empty; this list holds none.
    void take(SmallList& other) noexcept {
        if (other.capacity_ == 1) {
            if (other.size_ == 1) {
                ::new (static_cast<void*>(&one_)) T(std::move(other.one_));
                size_ = 1;
            }
            other.clear();
        } else {
            heap_ = other.heap_;
            size_ = other.size_;
            capacity_ = other.capacity_;
            other.size_ = 0;
            other.capacity_ = 1;
        }
    }

    union {
        T one_;    // while the capacity is 1
        T* heap_;  // otherwise
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 1;
};

}  // namespace veltro
