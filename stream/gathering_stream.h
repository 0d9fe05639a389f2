// A stream that passes writes on to another in blocks: many short writes
// (a sector's data, the bytes between two, an encoder's output blocks) would
// each be a system call on a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/stream.h"

namespace td0 {

// Write-only. Short writes are gathered into blocks of up to kBlockSize
// bytes; a write as long as a block goes straight on. Once the output has
// taken less than it was given, nothing more is passed on.
class GatheringStream final : public Stream {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{64} << 10;

  explicit GatheringStream(Stream& output) : output_(output) {}

  std::size_t Read(void*, std::size_t) override { return 0; }
  // Takes `count` bytes, or none once the output fell short; a shortfall of
  // bytes gathered before shows in Flush.
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::uint64_t Position() const override { return output_.Position() + gathered_.size(); }
  void SetPosition(std::uint64_t) override {}
  std::uint64_t Size() const override { return Position(); }
  void SetSize(std::uint64_t) override {}

  // Passes on what is gathered; true when the output has taken every byte
  // it was given.
  bool Flush();
  // The bytes the output took.
  std::uint64_t written() const { return written_; }
  bool complete() const { return complete_; }

 private:
  void Pass(const void* buffer, std::size_t count);

  Stream& output_;
  std::vector<std::uint8_t> gathered_;
  std::uint64_t written_ = 0;
  bool complete_ = true;
};

}  // namespace td0
