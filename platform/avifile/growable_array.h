// An array of trivially copyable entries that grows geometrically, so that
// appending costs no allocation except at the rare doublings. Allocation
// failure is a result, never an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace avifile {

template <typename T>
class GrowableArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowableArray() = default;
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
  ~GrowableArray() { std::free(data_); }

  // Makes room for `count` entries in all, so that pushes up to it cannot fail.
  [[nodiscard]] bool Reserve(size_t count) noexcept {
    if (count <= capacity_) return true;
    size_t grown = capacity_ < 256 ? 256 : capacity_;
    while (grown < count) {
      if (grown > SIZE_MAX / 2) return false;
      grown *= 2;
    }
    if (grown > SIZE_MAX / sizeof(T)) return false;
    void* moved = std::realloc(data_, grown * sizeof(T));
    if (moved == nullptr) return false;
    data_ = static_cast<T*>(moved);
    capacity_ = grown;
    return true;
  }
  [[nodiscard]] bool Push(const T& value) noexcept {
    if (size_ == capacity_ && !Reserve(size_ + 1)) return false;
    data_[size_++] = value;
    return true;
  }
  // Only within Reserve'd room.
  void PushReserved(const T& value) noexcept { data_[size_++] = value; }
  void Clear() noexcept { size_ = 0; }

  T& operator[](size_t i) noexcept { return data_[i]; }
  const T& operator[](size_t i) const noexcept { return data_[i]; }
  T* data() noexcept { return data_; }
  size_t size() const noexcept { return size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace avifile
