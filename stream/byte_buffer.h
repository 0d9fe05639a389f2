// A growable block of bytes from a caller-chosen allocator, which can be
// handed over whole. The reader builds its blob in one of these so that the
// plug-in can give the very block to the host, with no copy at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace td0 {

struct Allocator {
  // realloc semantics: null block allocates; returns null when out of memory.
  void* (*reallocate)(void* block, std::size_t size) noexcept;
  void (*release)(void* block) noexcept;
};

// std::realloc and std::free.
Allocator DefaultAllocator() noexcept;

class ByteBuffer {
 public:
  using value_type = std::uint8_t;
  using iterator = std::uint8_t*;
  using const_iterator = const std::uint8_t*;

  explicit ByteBuffer(Allocator allocator = DefaultAllocator()) noexcept : allocator_(allocator) {}
  ByteBuffer(ByteBuffer&& other) noexcept
      : allocator_(other.allocator_),
        data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)),
        growth_limit_(other.growth_limit_) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      Free();
      allocator_ = other.allocator_;
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      growth_limit_ = other.growth_limit_;
    }
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { Free(); }

  // Makes room for at least `capacity` bytes, growing geometrically; false
  // when the allocator has no memory (the contents stay as they were).
  // Inline where there is room already: the walk asks once a sector.
  bool Reserve(std::size_t capacity) noexcept { return capacity <= capacity_ || Grow(capacity); }
  // Growth by doubling stops at `limit`: a buffer whose contents stay within
  // it never takes a larger block.
  void LimitGrowth(std::size_t limit) noexcept { growth_limit_ = limit; }
  // Sets the size within the capacity; new bytes are not initialised.
  void SetSize(std::size_t size) noexcept { size_ = size <= capacity_ ? size : capacity_; }

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  std::uint8_t operator[](std::size_t i) const noexcept { return data_[i]; }
  std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }

  // Hands the block over; it is the caller's to free with the allocator.
  std::uint8_t* Release() noexcept;

  friend bool operator==(const ByteBuffer& a, std::span<const std::uint8_t> b) noexcept;
  // Spelled out: with only the one above, a == b between two buffers could
  // also be read reversed, which clang warns about.
  friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) noexcept { return a == b.bytes(); }

 private:
  void Free() noexcept;
  bool Grow(std::size_t capacity) noexcept;

  Allocator allocator_;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t growth_limit_ = SIZE_MAX;
};

}  // namespace td0
