/*
 * Takes and gives back the four arrays of a compression as one unit, so a non-null output_ alone
 * shows that all are held.
 */
#include "imgpack/lzw_dictionary.h"

namespace imgpack {

bool LzwStorage::Allocate() noexcept {
  if (output_ != nullptr) return true;
  slots_ = static_cast<std::uint32_t*>(allocator_.allocate(kSlotCount * sizeof(std::uint32_t)));
  hints_ = static_cast<std::uint32_t*>(allocator_.allocate(kMaxCodes * sizeof(std::uint32_t)));
  paths_ = static_cast<std::uint32_t*>(allocator_.allocate(kMaxCodes * sizeof(std::uint32_t)));
  output_ = static_cast<std::uint8_t*>(allocator_.allocate(BitPacker::kBufferBytes));
  if (slots_ != nullptr && hints_ != nullptr && paths_ != nullptr && output_ != nullptr) return true;
  Release();
  return false;
}

void LzwStorage::Release() noexcept {
  allocator_.release(output_);
  allocator_.release(paths_);
  allocator_.release(hints_);
  allocator_.release(slots_);
  // Nulling the pointers makes a second Release, such as the destructor's after a failed Allocate,
  // pass nulls instead of freeing twice.
  output_ = nullptr;
  paths_ = nullptr;
  hints_ = nullptr;
  slots_ = nullptr;
}

}  // namespace imgpack
