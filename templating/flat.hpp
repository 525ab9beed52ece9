// A growable array of trivially copyable elements in one block from
// sys::allocate_block, which moves a large block by remapping its pages
// rather than copying them, so growing never holds the old and the new
// array at once. Internal to the template engine.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "sys/sys.hpp"

namespace templating {

template <class T>
class Flat {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Flat() = default;
    Flat(Flat&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), cap_(std::exchange(o.cap_, 0)) {}
    Flat& operator=(Flat&& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(cap_, o.cap_);
        return *this;
    }
    Flat(const Flat&) = delete;
    Flat& operator=(const Flat&) = delete;
    ~Flat() { sys::free_block(data_, cap_ * sizeof(T)); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    const T& back() const { return data_[size_ - 1]; }

    void push_back(const T& v) {
        if (size_ == cap_) grow(size_ + 1);
        data_[size_++] = v;
    }
    void pop_back() { --size_; }
    // Shrinks only; the elements beyond n are simply forgotten.
    void truncate(std::size_t n) { size_ = n; }
    // Makes room for n more elements.
    void reserve_more(std::size_t n) {
        if (cap_ - size_ < n) grow(size_ + n);
    }
    void append(const T* p, std::size_t n) {
        reserve_more(n);
        for (std::size_t i = 0; i < n; ++i) data_[size_ + i] = p[i];
        size_ += n;
    }
    // Gives back the room beyond the last element.
    void shrink() {
        if (size_ == cap_ || size_ == 0) return;
        if (void* p = sys::resize_block(data_, cap_ * sizeof(T), size_ * sizeof(T))) {
            data_ = static_cast<T*>(p);
            cap_ = size_;
        }
    }

private:
    void grow(std::size_t need) {
        std::size_t cap = cap_ < 16 ? 16 : cap_ * 2;
        if (cap < need) cap = need;
        if (cap > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        void* p = sys::resize_block(data_, cap_ * sizeof(T), cap * sizeof(T));
        if (!p) throw std::bad_alloc();
        data_ = static_cast<T*>(p);
        cap_ = cap;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};

}  // namespace templating
