// A value the host's thread and the worker hand each other without a lock.
// Every load is an acquire and every store a release: on the machines we
// target both are plain aligned moves, and a request written before its
// queue index is published is seen whole by the other thread.
#pragma once
#include <atomic>

namespace qpz {

template <typename T>
class Shared {
 public:
  constexpr Shared() noexcept : value_(T{}) {}
  constexpr Shared(T v) noexcept : value_(v) {}  // NOLINT: implicit by design
  Shared(const Shared& other) noexcept : value_(other.load()) {}
  Shared& operator=(const Shared& other) noexcept {
    store(other.load());
    return *this;
  }
  Shared& operator=(T v) noexcept {
    store(v);
    return *this;
  }
  operator T() const noexcept { return load(); }  // NOLINT: implicit by design

  T load() const noexcept { return value_.load(std::memory_order_acquire); }
  void store(T v) noexcept { value_.store(v, std::memory_order_release); }
  T fetch_or(T bits) noexcept { return value_.fetch_or(bits, std::memory_order_acq_rel); }
  T fetch_and(T bits) noexcept { return value_.fetch_and(bits, std::memory_order_acq_rel); }
  T fetch_add(T n) noexcept { return value_.fetch_add(n, std::memory_order_acq_rel); }

  // Read-modify-write by the field's only writer.
  Shared& operator+=(T n) noexcept {
    store(static_cast<T>(load() + n));
    return *this;
  }
  Shared& operator-=(T n) noexcept {
    store(static_cast<T>(load() - n));
    return *this;
  }
  Shared& operator++() noexcept { return *this += T{1}; }
  Shared& operator--() noexcept { return *this -= T{1}; }

 private:
  std::atomic<T> value_;
};

// Explicit forms, for code that spells out each access to a shared field.
template <typename T>
inline T LoadShared(const Shared<T>& field) noexcept {
  return field.load();
}

template <typename T, typename V>
inline void StoreShared(Shared<T>& field, V value) noexcept {
  field.store(static_cast<T>(value));
}

}  // namespace qpz
