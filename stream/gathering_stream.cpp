/*
 * Write appends to one buffer, which Flush empties through Pass, the one place that calls the
 * output and updates the written total and completeness flag.
 */
#include "stream/gathering_stream.h"

namespace td0 {

std::size_t GatheringStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  // Flushing first keeps bytes in order: with 65,000 gathered, 1,000 more would exceed 65,536, so
  // the 65,000 go ahead.
  if (gathered_.size() + count > kBlockSize) Flush();
  if (!complete_) return 0;
  if (count >= kBlockSize) {
    Pass(buffer, count);
    return complete_ ? count : 0;
  }
  // Made when first needed: a short output never holds a whole block.
  if (gathered_.capacity() == 0) gathered_.reserve(kBlockSize);
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  gathered_.insert(gathered_.end(), p, p + count);
  return count;
}

bool GatheringStream::Flush() {
  if (!gathered_.empty() && complete_) Pass(gathered_.data(), gathered_.size());
  gathered_.clear();
  return complete_;
}

void GatheringStream::Pass(const void* buffer, std::size_t count) {
  const std::size_t n = output_.Write(buffer, count);
  written_ += n;
  complete_ = n == count;
}

}  // namespace td0
