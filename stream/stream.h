// The byte stream the reader, the writer and the container scan work on.
//
// Read returns the number of bytes actually read (fewer, down to 0, at the
// end of the data), moves Position on by that number and leaves the rest of
// the caller's buffer unchanged. Position may be set anywhere, past the end
// included; from there reads yield nothing and Position() < Size() is false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace td0 {

class Stream {
 public:
  virtual ~Stream() = default;

  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes at Position and moves it on; returns the number of bytes written.
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;

  virtual std::uint64_t Position() const = 0;
  virtual void SetPosition(std::uint64_t position) = 0;
  virtual std::uint64_t Size() const = 0;
  // Setting the size to 0 empties the stream and puts Position at 0.
  virtual void SetSize(std::uint64_t size) = 0;

  // All of the stream's bytes when they lie in memory in one piece, for
  // readers that would rather not copy them; empty when they do not. Valid
  // until the stream is next written or resized.
  virtual std::span<const std::uint8_t> Contiguous() const { return {}; }

  // Moves Position forward by count, saturating instead of wrapping.
  void Skip(std::uint64_t count) {
    const std::uint64_t at = Position();
    SetPosition(count > UINT64_MAX - at ? UINT64_MAX : at + count);
  }

 protected:
  Stream() = default;
  Stream(const Stream&) = default;
  Stream& operator=(const Stream&) = default;
};

}  // namespace td0
