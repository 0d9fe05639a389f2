// The bytes of a view without showing them in one piece, as a file would
// not: a reader or writer then takes them by Read alone.
#pragma once

#include <cstdint>
#include <span>

#include "stream/memory_stream.h"

namespace td0::test {

class PiecewiseView final : public Stream {
 public:
  explicit PiecewiseView(std::span<const std::uint8_t> bytes) : view_(bytes) {}
  std::size_t Read(void* buffer, std::size_t count) override { return view_.Read(buffer, count); }
  std::size_t Write(const void* buffer, std::size_t count) override { return view_.Write(buffer, count); }
  std::uint64_t Position() const override { return view_.Position(); }
  void SetPosition(std::uint64_t position) override { view_.SetPosition(position); }
  std::uint64_t Size() const override { return view_.Size(); }
  void SetSize(std::uint64_t size) override { view_.SetSize(size); }

 private:
  MemoryView view_;
};

}  // namespace td0::test
