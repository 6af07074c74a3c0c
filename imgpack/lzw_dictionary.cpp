#include "imgpack/lzw_dictionary.h"

namespace imgpack {

bool LzwStorage::Allocate() noexcept {
  Release();
  suffixes_ = static_cast<std::uint8_t*>(allocator_.allocate(kMaxCodes * sizeof(std::uint8_t)));
  prefixes_ = static_cast<std::uint32_t*>(allocator_.allocate(kMaxCodes * sizeof(std::uint32_t)));
  slots_ = static_cast<std::uint32_t*>(allocator_.allocate(kSlotCount * sizeof(std::uint32_t)));
  hints_ = static_cast<std::uint16_t*>(allocator_.allocate(kMaxCodes * sizeof(std::uint16_t)));
  if (suffixes_ != nullptr && prefixes_ != nullptr && slots_ != nullptr && hints_ != nullptr) return true;
  Release();
  return false;
}

void LzwStorage::Release() noexcept {
  allocator_.release(hints_);
  allocator_.release(slots_);
  allocator_.release(prefixes_);
  allocator_.release(suffixes_);
  hints_ = nullptr;
  slots_ = nullptr;
  prefixes_ = nullptr;
  suffixes_ = nullptr;
}

}  // namespace imgpack
