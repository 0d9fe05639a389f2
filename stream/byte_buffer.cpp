/*
 * Grows, hands over and frees the block behind ByteBuffer, keeping the old block until the
 * allocator has delivered a new one.
 */
#include "stream/byte_buffer.h"

#include <algorithm>
#include <cstdlib>

namespace td0 {

namespace {
void* Realloc(void* block, std::size_t size) noexcept { return std::realloc(block, size); }
void Free(void* block) noexcept { std::free(block); }
}  // namespace

Allocator DefaultAllocator() noexcept { return {&Realloc, &Free}; }

bool ByteBuffer::Grow(std::size_t capacity) noexcept {
  const std::size_t grown = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : capacity_ * 2;
  // With capacity 100, limit 150 and 120 asked for, the doubled 200 is cut to 150; a request above
  // the limit still gets its full size.
  const std::size_t target = std::max(capacity, std::min(grown, growth_limit_));
  void* block = allocator_.reallocate(data_, target);
  if (block == nullptr) {
    // A failed reallocate leaves data_ valid, so the exact size can be tried next.
    block = target == capacity ? nullptr : allocator_.reallocate(data_, capacity);
    if (block == nullptr) return false;
    capacity_ = capacity;
  } else {
    capacity_ = target;
  }
  data_ = static_cast<std::uint8_t*>(block);
  return true;
}

std::uint8_t* ByteBuffer::Release() noexcept {
  // With data_ null as well, the destructor frees nothing.
  size_ = capacity_ = 0;
  return std::exchange(data_, nullptr);
}

void ByteBuffer::Free() noexcept {
  if (data_ != nullptr) allocator_.release(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

bool operator==(const ByteBuffer& a, std::span<const std::uint8_t> b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace td0
