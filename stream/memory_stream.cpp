/*
 * Reads and writes share one position over a byte vector; Write secures capacity through Grow
 * before it changes the size, so one call reallocates at most once.
 */
#include "stream/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace td0 {

namespace {

// Copies up to count bytes from bytes[position..] and returns how many.
std::size_t CopyOut(std::span<const std::uint8_t> bytes, std::uint64_t position, void* buffer,
                    std::size_t count) {
  // Compared in 64 bits before the cast, so a far position is not narrowed into range.
  if (position >= bytes.size() || count == 0) return 0;
  const std::size_t at = static_cast<std::size_t>(position);
  const std::size_t n = std::min(count, bytes.size() - at);
  std::memcpy(buffer, bytes.data() + at, n);
  return n;
}

}  // namespace

std::size_t MemoryStream::Read(void* buffer, std::size_t count) {
  const std::size_t n = CopyOut(bytes_, position_, buffer, count);
  position_ += n;
  return n;
}

void MemoryStream::Grow(std::size_t size) {
  if (size <= bytes_.capacity()) return;
  const std::size_t doubled = bytes_.capacity() > SIZE_MAX / 2 ? SIZE_MAX : bytes_.capacity() * 2;
  // The needed size wins over the limit: from capacity 100 with limit 150, size 120 reserves 150,
  // but size 180 reserves 180.
  bytes_.reserve(std::max(size, std::min(doubled, growth_limit_)));
}

std::size_t MemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  // A stream in memory cannot reach past what a size_t can index.
  if (position_ > SIZE_MAX - count) return 0;
  const std::size_t at = static_cast<std::size_t>(position_);
  Grow(std::max(bytes_.size(), at + count));
  // Appending avoids zero-filling bytes that are about to be overwritten.
  if (at == bytes_.size()) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), p, p + count);
  } else {
    // With 10 bytes held, writing 5 at 15 resizes to 20, leaving 10 to 14 zero.
    if (at + count > bytes_.size()) bytes_.resize(at + count);
    std::memcpy(bytes_.data() + at, buffer, count);
  }
  position_ += count;
  return count;
}

void MemoryStream::SetSize(std::uint64_t size) {
  bytes_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, SIZE_MAX)));
  // After any other shrink Position may lie past the end, where Read returns 0.
  if (size == 0) position_ = 0;
}

std::vector<std::uint8_t> MemoryStream::Take() {
  position_ = 0;
  return std::exchange(bytes_, {});
}

}  // namespace td0
