// The live wrappers of one class, linked through their `next_live_` member
// (the class befriends its list), so that an interface pointer can be
// recognised as one of ours by its address alone, without calling through
// it. Constant-initialised: usable from the library's load and unload.
#pragma once

template <typename T>
class LiveList {
 public:
  constexpr LiveList() = default;

  void Add(T* wrapper) noexcept {
    wrapper->next_live_ = head_;
    head_ = wrapper;
  }

  void Remove(const T* wrapper) noexcept {
    for (T** link = &head_; *link != nullptr; link = &(*link)->next_live_) {
      if (*link == wrapper) {
        *link = wrapper->next_live_;
        return;
      }
    }
  }

  // The live wrapper at `object`, else null.
  template <typename Interface>
  T* Find(const Interface* object) const noexcept {
    for (T* wrapper = head_; wrapper != nullptr; wrapper = wrapper->next_live_) {
      if (static_cast<const Interface*>(wrapper) == object) return wrapper;
    }
    return nullptr;
  }

 private:
  T* head_ = nullptr;
};
