// The two in-memory streams: a growable one that owns its bytes, and a
// read-only view over bytes the caller owns.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "stream/stream.h"

namespace td0 {

// Empty at creation; Write extends it (a gap left by a Position past the end
// is filled with zeros).
class MemoryStream final : public Stream {
 public:
  MemoryStream() = default;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::uint64_t Position() const override { return position_; }
  void SetPosition(std::uint64_t position) override { position_ = position; }
  std::uint64_t Size() const override { return bytes_.size(); }
  void SetSize(std::uint64_t size) override;
  std::span<const std::uint8_t> Contiguous() const override { return bytes_; }

  void Reserve(std::size_t capacity) { bytes_.reserve(capacity); }
  std::size_t Capacity() const { return bytes_.capacity(); }
  // Growth by doubling stops at `limit`: bytes that fit within it never take
  // a block larger than it, so a stream bounded by its writer is bounded in
  // memory too.
  void LimitGrowth(std::size_t limit) { growth_limit_ = limit; }
  std::span<const std::uint8_t> Data() const { return bytes_; }
  std::span<std::uint8_t> MutableData() { return bytes_; }
  // Hands the bytes over and leaves the stream empty.
  std::vector<std::uint8_t> Take();

 private:
  void Grow(std::size_t size);

  std::vector<std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
  std::size_t growth_limit_ = SIZE_MAX;
};

// Never copies, frees or grows the bytes it looks at. Write writes nothing
// and SetSize changes nothing: the bytes are the caller's.
class MemoryView final : public Stream {
 public:
  MemoryView() = default;
  explicit MemoryView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Inline: the reader takes every header field through here.
  std::size_t Read(void* buffer, std::size_t count) override {
    if (position_ >= bytes_.size()) return 0;
    const std::size_t at = static_cast<std::size_t>(position_);
    const std::size_t n = count < bytes_.size() - at ? count : bytes_.size() - at;
    if (n != 0) std::memcpy(buffer, bytes_.data() + at, n);
    position_ += n;
    return n;
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::uint64_t Position() const override { return position_; }
  void SetPosition(std::uint64_t position) override { position_ = position; }
  std::uint64_t Size() const override { return bytes_.size(); }
  void SetSize(std::uint64_t) override {}
  std::span<const std::uint8_t> Contiguous() const override { return bytes_; }

  // The bytes from Position to the end; empty when Position is past it.
  std::span<const std::uint8_t> Remaining() const {
    return position_ < bytes_.size() ? bytes_.subspan(static_cast<std::size_t>(position_))
                                     : std::span<const std::uint8_t>{};
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace td0
