// A list kept in blocks, so that a long list grows without moving what it
// already holds and never needs a second copy of itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace veltro {

// A sequence with the parts of std::vector's interface that lists of
// children use. The first block holds the first elements (a vector handed
// in whole stays as it is); later elements go to blocks of kBlock elements
// each. References stay valid while the list grows past its first block.
// Copies are deep, equality compares the elements in order.
template <typename T>
class SegmentedList {
    template <bool Const>
    class Iterator;

public:
    static constexpr std::size_t kBlock = 256;

    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    SegmentedList() = default;
    SegmentedList(std::vector<T>&& elements) : head_(std::move(elements)) {}
    SegmentedList(const std::vector<T>& elements) : head_(elements) {}
    SegmentedList(std::initializer_list<T> elements) : head_(elements) {}
    SegmentedList& operator=(std::vector<T>&& elements) {
        head_ = std::move(elements);
        rest_.clear();
        return *this;
    }
    SegmentedList& operator=(std::initializer_list<T> elements) {
        head_ = elements;
        rest_.clear();
        return *this;
    }

    std::size_t size() const { return head_.size() + rest_size(); }
    bool empty() const { return head_.empty() && rest_.empty(); }
    // The elements the list holds room for without taking more memory.
    std::size_t capacity() const {
        return head_.capacity() + (rest_.empty() ? 0 : (rest_.size() - 1) * kBlock + rest_.back().capacity());
    }

    T& operator[](std::size_t i) { return const_cast<T&>(std::as_const(*this)[i]); }
    const T& operator[](std::size_t i) const {
        if (i < head_.size()) return head_[i];
        i -= head_.size();
        return rest_[i / kBlock][i % kBlock];
    }
    T& at(std::size_t i) { return const_cast<T&>(std::as_const(*this).at(i)); }
    const T& at(std::size_t i) const {
        if (i >= size()) throw std::out_of_range("SegmentedList::at: index " + std::to_string(i) + " >= size");
        return (*this)[i];
    }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return rest_.empty() ? head_.back() : rest_.back().back(); }
    const T& back() const { return rest_.empty() ? head_.back() : rest_.back().back(); }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this); }

    template <typename... Args>
    T& emplace_back(Args&&... args) {
        if (rest_.empty() && (head_.size() < head_.capacity() || head_.size() < kBlock)) {
            if (head_.size() == head_.capacity()) head_.reserve(std::min(kBlock, std::max<std::size_t>(1, 2 * head_.size())));
            return head_.emplace_back(std::forward<Args>(args)...);
        }
        if (rest_.empty() || rest_.back().size() == kBlock) rest_.emplace_back().reserve(kBlock);
        return rest_.back().emplace_back(std::forward<Args>(args)...);
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }

    // Room for `count` elements in all, in the first block while the list
    // has no other.
    void reserve(std::size_t count) {
        if (rest_.empty()) head_.reserve(count);
    }
    // Gives up the room the last block keeps beyond its elements.
    void shrink_to_fit() {
        if (rest_.empty()) head_.shrink_to_fit();
        else rest_.back().shrink_to_fit();
    }
    // Puts an element before the first.
    void push_front(T value) { head_.insert(head_.begin(), std::move(value)); }
    // Removes the first element (the list must not be empty).
    void pop_front() { head_.erase(head_.begin()); }
    // Removes the last element (the list must not be empty).
    void pop_back() {
        if (rest_.empty()) {
            head_.pop_back();
            return;
        }
        rest_.back().pop_back();
        if (rest_.back().empty()) rest_.pop_back();
    }
    void clear() {
        head_.clear();
        rest_.clear();
    }

    friend bool operator==(const SegmentedList& a, const SegmentedList& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::size_t rest_size() const { return rest_.empty() ? 0 : (rest_.size() - 1) * kBlock + rest_.back().size(); }

    // Forward iteration, block by block.
    template <bool Const>
    class Iterator {
        using List = std::conditional_t<Const, const SegmentedList, SegmentedList>;
        using Element = std::conditional_t<Const, const T, T>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = Element*;
        using reference = Element&;

        Iterator() = default;
        operator Iterator<true>() const
            requires(!Const)
        {
            Iterator<true> out;
            out.list_ = list_;
            out.block_ = block_;
            out.at_ = at_;
            out.block_end_ = block_end_;
            return out;
        }

        Element& operator*() const { return *at_; }
        Element* operator->() const { return at_; }
        Iterator& operator++() {
            if (++at_ == block_end_) enter(block_ + 1);
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

    private:
        friend class SegmentedList;
        template <bool>
        friend class Iterator;

        explicit Iterator(List* list) : list_(list) {}  // the end
        Iterator(List* list, std::size_t block) : list_(list) { enter(block); }

        // Block 0 is the first block, block k the k-th of the others; empty
        // blocks are passed over, and past the last the iterator is the end.
        void enter(std::size_t block) {
            for (block_ = block; block_ <= list_->rest_.size(); ++block_) {
                auto& elements = block_ == 0 ? list_->head_ : list_->rest_[block_ - 1];
                if (!elements.empty()) {
                    at_ = elements.data();
                    block_end_ = at_ + elements.size();
                    return;
                }
            }
            at_ = nullptr;
            block_end_ = nullptr;
        }

        List* list_ = nullptr;
        std::size_t block_ = 0;
        Element* at_ = nullptr;
        Element* block_end_ = nullptr;
    };

    std::vector<T> head_;
    std::vector<std::vector<T>> rest_;  // full blocks of kBlock, but the last
};

}  // namespace veltro
