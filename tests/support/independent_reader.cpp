/*
 * Reads an image body into sector records and says which error, if any, a load would end with.
 * ReadBodyIndependently takes the comment block, the track heads and the sector heads in order
 * from one Cursor and hands that cursor to Decode for a data block, so Decode has to consume
 * exactly the block for the next head to line up. Every return goes through finish, which settles
 * the error.
 */
#include "tests/support/independent_reader.h"

#include <algorithm>

#include "container/container.h"
#include "teledisk/records.h"

namespace td0::test {

namespace {

// The body's bytes in order; past the end every byte reads as 0 and the
// cursor stays where the data end.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool done() const { return at_ >= bytes_.size(); }
  std::size_t left() const { return done() ? 0 : bytes_.size() - at_; }
  std::uint8_t Byte() { return done() ? 0 : bytes_[at_++]; }
  unsigned Word() {
    const unsigned low = Byte();
    // The low byte is read in a statement of its own because the operands of | have no fixed
    // order. The bytes 00 02 give 0x0200.
    return low | (unsigned{Byte()} << 8);
  }
  void Pass(std::size_t n) { at_ = n >= left() ? bytes_.size() : at_ + n; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

constexpr std::size_t kBuffer = 0x10000;

// The bytes the block calls for (-1 for an Encoding it does not have, or a
// raw block of BlockLength 0), those within the buffer stored in `out`.
long Decode(Cursor& in, std::vector<std::uint8_t>& out) {
  out.assign(kBuffer, 0);
  const long length = static_cast<long>(in.Word());
  const std::uint8_t encoding = in.Byte();
  long written = 0;
  const auto put = [&](std::uint8_t b) {
    if (written < static_cast<long>(kBuffer)) out[static_cast<std::size_t>(written)] = b;
    // Counted even when not stored, so the caller sees the true length: a repeat of 0xFFFF gives
    // 131070 bytes, of which the buffer keeps 65536.
    ++written;
  };
  if (encoding == 0) {
    for (long i = 0; i < length - 1; ++i) put(in.Byte());
    // BlockLength includes the encoding byte: 513 means 512 raw bytes. A length of 0 gives -1,
    // which matches no sector size.
    return length - 1;
  }
  if (encoding == 1) {
    const unsigned repeat = in.Word();
    const std::uint8_t a = in.Byte(), b = in.Byte();
    for (unsigned i = 0; i < repeat; ++i) {
      put(a);
      put(b);
    }
    return written;
  }
  if (encoding != 2) return -1;
  // At least one run, and each read whole even past the block's end.
  long remaining = length - 1;
  do {
    const std::uint8_t kind = in.Byte();
    --remaining;
    if (kind == 0) {
      const std::uint8_t n = in.Byte();
      // The count byte and its n literals; the kind byte is already taken off. A kind other than 0
      // or 1 costs its one byte and writes nothing.
      remaining -= 1 + n;
      for (unsigned i = 0; i < n; ++i) put(in.Byte());
    } else if (kind == 1) {
      const std::uint8_t n = in.Byte();
      const std::uint8_t a = in.Byte(), b = in.Byte();
      remaining -= 3;
      for (unsigned i = 0; i < n; ++i) {
        put(a);
        put(b);
      }
    }
  } while (remaining > 0);
  return written;
}

}  // namespace

IndependentReading ReadBodyIndependently(std::span<const std::uint8_t> body, bool comment_block) {
  IndependentReading r;
  Cursor in(body);
  bool marker = false;
  std::size_t chunk = kDiskChunkHeadSize;  // head and records so far
  std::vector<std::uint8_t> buffer;
  const auto finish = [&](LoadError error) {
    // Without records kNone becomes an error, so the early returns below can pass kNone and still
    // report a body that gave nothing.
    if (error == LoadError::kNone && r.records.empty()) error = marker ? LoadError::kNoSectors : LoadError::kSuddenEnd;
    r.error = error;
    return r;
  };
  if (comment_block) {
    if (in.left() < 10) return finish(LoadError::kNone);
    in.Byte();
    in.Byte();
    const unsigned length = in.Word();
    in.Pass(6);
    if (in.left() < length) return finish(LoadError::kNone);
    in.Pass(length);
  }
  while (!in.done()) {
    const std::size_t got = std::min<std::size_t>(in.left(), 4);
    std::uint8_t head[4] = {};
    for (std::size_t i = 0; i < got; ++i) head[i] = in.Byte();
    if (head[0] == 0xFF || (got >= 2 && head[1] == 0xFF)) {
      marker = true;
      break;
    }
    if (got < 4) break;
    for (unsigned s = 0; s < head[0]; ++s) {
      if (in.left() < 5) return finish(LoadError::kNone);
      ParsedRecord record;
      record.head.cylinder = head[1];
      record.head.side = head[2];
      record.head.id_cylinder = in.Byte();
      record.head.id_side = in.Byte();
      record.head.id_sector = in.Byte();
      const std::uint8_t size_code = in.Byte();
      const std::uint8_t flags = in.Byte();
      in.Byte();  // DataCheck, not verified
      // The recorded code is capped, but the length uses the full one: code 7 wants 128 << 7 =
      // 16384 bytes, which still fits data_length, and is recorded as 4.
      record.head.size_code = std::min<std::uint8_t>(size_code, 4);
      if ((flags & 0x30) == 0 && size_code < 8) {
        const long want = 128L << size_code;
        if (Decode(in, buffer) != want) return finish(LoadError::kSuddenEnd);
        record.head.data_length = static_cast<std::uint16_t>(want);
        record.data.assign(buffer.begin(), buffer.begin() + want);
      }
      chunk += kSectorRecordHeadSize + record.data.size();
      // Checked before push_back, so the record that reaches the limit is left out.
      if (chunk >= kMaxDiskBlobSize) return finish(LoadError::kTooLarge);
      r.records.push_back(std::move(record));
    }
  }
  return finish(LoadError::kNone);
}

}  // namespace td0::test
