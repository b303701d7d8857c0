// Intrusive reference counting for the shared records (books, sheets, cells, comments).
// One 32-bit atomic inside the record instead of a shared_ptr control block: a handle is
// one pointer wide and a cell needs no second 16-byte header, which matters at 10^6 cells.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace tabulon {

template <class T>
class Ref;

class RefCounted {
public:
    RefCounted() noexcept = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void add_ref() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    // True when the caller dropped the last reference and must delete the record.
    bool release_ref() const noexcept { return refs_.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    std::uint32_t ref_count() const noexcept { return refs_.load(std::memory_order_relaxed); }

protected:
    ~RefCounted() = default;

private:
    template <class T, class... Args>
    friend Ref<T> make_ref(Args&&... args);

    // The first reference of a record no other thread can see yet: a plain store, not a
    // locked increment (bulk writes make a million records in a row).
    void set_first_ref() const noexcept { refs_.store(1, std::memory_order_relaxed); }

    mutable std::atomic<std::uint32_t> refs_{0};
};

// Owning handle; T must be a final class deriving from RefCounted.
template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    explicit Ref(T* ptr) noexcept : ptr_(ptr) {
        if (ptr_) ptr_->add_ref();
    }
    Ref(const Ref& other) noexcept : Ref(other.ptr_) {}
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() noexcept {
        if (T* old = std::exchange(ptr_, nullptr); old && old->release_ref()) delete old;
    }

    // Takes over a reference the caller owns (one given up by release()).
    [[nodiscard]] static Ref adopt(T* ptr) noexcept {
        Ref ref;
        ref.ptr_ = ptr;
        return ref;
    }
    // Gives up the reference without dropping it; the caller now owns it.
    [[nodiscard]] T* release() noexcept { return std::exchange(ptr_, nullptr); }

    T* get() const noexcept { return ptr_; }
    T& operator*() const noexcept { return *ptr_; }
    T* operator->() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.ptr_ == b.ptr_; }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.ptr_ == nullptr; }

private:
    T* ptr_ = nullptr;
};

template <class T, class... Args>
Ref<T> make_ref(Args&&... args) {
    T* record = new T(std::forward<Args>(args)...);
    record->set_first_ref();
    return Ref<T>::adopt(record);
}

}  // namespace tabulon
