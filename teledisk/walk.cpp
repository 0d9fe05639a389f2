#include "teledisk/walk.h"

#include <algorithm>
#include <cstring>

namespace td0 {

namespace {

// Writes the two-byte pattern `count` times from out[at], clipped to the buffer.
void FillPattern(std::span<std::uint8_t> out, std::size_t at, const std::uint8_t pattern[2],
                 std::size_t count) {
  if (at >= out.size()) return;
  const std::size_t end = std::min(out.size(), at + 2 * count);
  if (pattern[0] == pattern[1]) {
    std::memset(out.data() + at, pattern[0], end - at);
    return;
  }
  // Sixteen bytes at a time: most sectors are filled whole by one pattern.
  std::uint8_t block[16];
  for (std::size_t k = 0; k < sizeof block; ++k) block[k] = pattern[k & 1];
  std::size_t i = at;
  for (; i + sizeof block <= end; i += sizeof block) std::memcpy(out.data() + i, block, sizeof block);
  for (; i < end; ++i) out[i] = pattern[(i - at) & 1];
}

// Copies n bytes by 16-, 8-, 4-byte moves that may overlap. Runs are short
// and many: GCC makes a memcpy it cannot prove large into rep movsq, which is
// slow to start.
inline void CopyShort(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 <= n; i += 16) std::memcpy(out + i, in + i, 16);
    std::memcpy(out + n - 16, in + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + n - 8, in + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + n - 4, in + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
  }
}

// Reads a data block from `bytes[at]` on, as a stream's Read and Skip
// would: missing bytes read as 0 and move nothing, a skip may pass the end.
class BlockReader {
 public:
  BlockReader(std::span<const std::uint8_t> bytes, std::size_t at) : bytes_(bytes), at_(at) {}

  std::uint64_t at() const { return at_; }

  std::uint8_t U8() {
    if (at_ < bytes_.size()) return bytes_[static_cast<std::size_t>(at_++)];
    ran_out_ = true;
    return 0;
  }
  std::uint16_t Le16() {
    const std::uint8_t low = U8();
    return static_cast<std::uint16_t>(low | (U8() << 8));
  }
  // Copies n bytes to out, zeros where the data have run out.
  void Fill(std::uint8_t* out, std::size_t n) {
    const std::size_t got = Available(n);
    if (got != 0) std::memcpy(out, bytes_.data() + at_, got);
    if (got < n) {
      std::memset(out + got, 0, n - got);
      ran_out_ = true;
    }
    at_ += got;
  }
  // Fill for a run of at most 255 bytes.
  void FillRun(std::uint8_t* out, std::uint8_t n) {
    const std::size_t got = Available(n);
    CopyShort(out, bytes_.data() + at_, got);
    if (got < n) {
      std::memset(out + got, 0, n - got);
      ran_out_ = true;
    }
    at_ += got;
  }
  void Skip(std::size_t n) {
    at_ = n > UINT64_MAX - at_ ? UINT64_MAX : at_ + n;
    ran_out_ = ran_out_ || at_ > bytes_.size();
  }
  // Whether a byte was asked for past the end of the data.
  bool ran_out() const { return ran_out_; }

 private:
  // How many of the next n bytes the data still hold.
  std::size_t Available(std::size_t n) const {
    return at_ < bytes_.size() ? std::min<std::size_t>(n, bytes_.size() - static_cast<std::size_t>(at_)) : 0;
  }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_;
  bool ran_out_ = false;
};

std::int32_t Decode(BlockReader& in, std::span<std::uint8_t, kSectorBufferSize> buffer) {
  const std::uint16_t block_length = in.Le16();
  const std::uint8_t encoding = in.U8();
  switch (encoding) {
    case 0: {
      const std::int32_t count = static_cast<std::int32_t>(block_length) - 1;
      if (count > 0) in.Fill(buffer.data(), static_cast<std::size_t>(count));
      return count;
    }
    case 1: {
      const std::uint16_t repeat = in.Le16();
      const std::uint8_t pattern[2] = {in.U8(), in.U8()};
      FillPattern(buffer, 0, pattern, repeat);
      return 2 * static_cast<std::int32_t>(repeat);
    }
    case 2: {
      // Runs are read in full even past the block's end, and at least one is read.
      std::int32_t remaining = static_cast<std::int32_t>(block_length) - 1;
      std::size_t written = 0;
      do {
        const std::uint8_t kind = in.U8();
        remaining -= 1;
        if (kind == 0) {
          const std::uint8_t count = in.U8();
          remaining -= 1 + count;
          if (written + count <= buffer.size()) {
            in.FillRun(buffer.data() + written, count);
          } else {
            in.Skip(count);  // past the buffer: counted, not stored
          }
          written += count;
        } else if (kind == 1) {
          const std::uint8_t count = in.U8();
          const std::uint8_t pattern[2] = {in.U8(), in.U8()};
          remaining -= 3;
          FillPattern(buffer, written, pattern, count);
          written += 2u * count;
        }
      } while (remaining > 0);
      return static_cast<std::int32_t>(written);
    }
    default:
      return -1;
  }
}

}  // namespace

DecodedBlock DecodeDataBlock(std::span<const std::uint8_t> bytes, std::size_t at,
                             std::span<std::uint8_t, kSectorBufferSize> buffer) {
  BlockReader in(bytes, at);
  const std::int32_t count = Decode(in, buffer);
  return {count, in.at(), in.ran_out()};
}

std::uint32_t BlockBytesRead(std::span<const std::uint8_t> bytes, std::size_t at, const DecodedBlock& block,
                             std::uint32_t data_length) noexcept {
  const std::size_t size = bytes.size();
  if (!block.cut_short) return block.count <= 0 ? 0 : std::min(static_cast<std::uint32_t>(block.count), data_length);
  // Cut short: BlockLength and Encoding first; a pattern block cut short has no pattern.
  if (at > size || size - at < 3) return 0;
  const std::uint16_t block_length = GetLe16(bytes.data() + at);
  const std::uint8_t encoding = bytes[at + 2];
  std::size_t p = at + 3;
  std::size_t kept = 0;
  if (encoding == 0) {
    kept = block_length == 0 ? 0 : std::min<std::size_t>(block_length - 1u, size - p);
  } else if (encoding == 2) {
    std::int32_t remaining = static_cast<std::int32_t>(block_length) - 1;
    do {
      if (p >= size) break;
      const std::uint8_t kind = bytes[p++];
      remaining -= 1;
      if (kind == 0) {
        if (p >= size) break;
        const std::uint8_t count = bytes[p++];
        remaining -= 1 + count;
        const std::size_t got = std::min<std::size_t>(count, size - p);
        kept += got;
        if (got < count) break;
        p += count;
      } else if (kind == 1) {
        if (size - p < 3) break;
        kept += 2u * bytes[p];
        p += 3;
        remaining -= 3;
      }
    } while (remaining > 0);
  }
  return static_cast<std::uint32_t>(std::min<std::size_t>(kept, data_length));
}

}  // namespace td0
