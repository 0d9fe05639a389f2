#include "teledisk/crc16.h"

#include <array>
#include <cstddef>
#include <cstring>

// 64-bit x86 only: a 32-bit Windows host may call in with a stack aligned to 4
// bytes, where spilled vector registers would fault.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TD0_CRC16_CLMUL 1
#include <immintrin.h>
#endif

namespace td0 {

namespace {

// Entry i is the standard MSB-first table entry for polynomial 0xA097 with its
// bytes exchanged, so that the table's register can be kept in the exchanged
// form R: each byte then takes one lookup indexed by the register's low byte
// and one shift. Only Run works in R; everything else is the CRC itself.
constexpr std::array<std::uint16_t, 256> BuildTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i << 8;
    for (int bit = 0; bit < 8; ++bit) v = (v & 0x8000) ? ((v << 1) ^ 0xA097) & 0xFFFF : (v << 1) & 0xFFFF;
    table[i] = static_cast<std::uint16_t>(((v & 0xFF) << 8) | (v >> 8));
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kTable = BuildTable();

static_assert(kTable[0] == 0x0000 && kTable[1] == 0x97A0 && kTable[2] == 0xB9E1 &&
              kTable[3] == 0x2E41 && kTable[4] == 0xE563 && kTable[128] == 0x8FD8 &&
              kTable[255] == 0x87F0);

// The CRC's two bytes exchanged, or R's: the one form into the other.
constexpr std::uint16_t Exchanged(std::uint16_t v) noexcept { return static_cast<std::uint16_t>((v << 8) | (v >> 8)); }

// Continues R over `length` more bytes.
std::uint16_t Run(std::uint16_t r, const std::uint8_t* data, std::size_t length) noexcept {
  for (std::size_t i = 0; i < length; ++i) {
    r = static_cast<std::uint16_t>(kTable[(r ^ data[i]) & 0xFF] ^ (r >> 8));
  }
  return r;
}

#ifdef TD0_CRC16_CLMUL
// Carry-less folding. The bytes, first byte highest, form a polynomial M and
// the check is M * x^16 mod P. A 128-bit block X followed by 128 more bits D
// stands for X * x^128 + D, which has the same remainder as
// X_high * (x^192 mod P) + X_low * (x^128 mod P) + D: at most 128 bits again.
// Four or eight blocks are folded side by side; at the end each is multiplied
// by the power of x that its distance from the end and the x^16 call for, the
// sum brought below 64 bits and reduced by Barrett's method. A tail shorter
// than a block goes through the table.
constexpr std::uint64_t XPowerModP(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x1A097;
  }
  return r;
}

// x^64 divided by P, remainder dropped.
constexpr std::uint64_t XPower64DivP() {
  std::uint64_t quotient = 0;
  std::uint32_t r = 0;
  for (int i = 64; i >= 0; --i) {
    r = (r << 1) | (i == 64 ? 1u : 0u);
    if (r & 0x10000) {
      r ^= 0x1A097;
      quotient |= std::uint64_t{1} << i;
    }
  }
  return quotient;
}
static_assert(XPower64DivP() == 0x1D31C0419BBAA);

// The constants of a fold over n bits: x^(n+64) mod P high, x^n mod P low.
struct FoldPair {
  std::uint64_t high, low;
};
constexpr FoldPair FoldOver(unsigned n) { return {XPowerModP(n + 64), XPowerModP(n)}; }

__attribute__((target("pclmul,ssse3"))) inline __m128i FoldConstants(FoldPair k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

// The 16 bytes at data + at as a block, first byte highest; copied to
// copy + at on the way when kCopy.
template <bool kCopy>
__attribute__((target("pclmul,ssse3"))) inline __m128i Take(const std::uint8_t* data, std::size_t at,
                                                            std::uint8_t* copy) {
  const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
  if constexpr (kCopy) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + at), raw);
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(raw, reverse);
}

// X * x^n + next, reduced to 128 bits: k holds FoldOver(n).
__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// The CRC from a value of at most 80 bits with its remainder: the high bits
// folded into the low 64, then Barrett's reduction by P.
__attribute__((target("pclmul,ssse3"))) inline std::uint16_t Reduce(__m128i a) {
  const __m128i k64 = _mm_set_epi64x(0, static_cast<long long>(XPowerModP(64)));
  const __m128i mu = _mm_set_epi64x(0, static_cast<long long>(XPower64DivP()));
  const __m128i p = _mm_set_epi64x(0, 0xA097);
  const __m128i b = _mm_xor_si128(_mm_move_epi64(a), _mm_clmulepi64_si128(a, k64, 0x01));
  // The quotient is bits 48..95 of (b / x^16) * mu.
  const __m128i quotient = _mm_srli_si128(_mm_clmulepi64_si128(_mm_srli_epi64(b, 16), mu, 0x00), 6);
  return static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm_xor_si128(b, _mm_clmulepi64_si128(quotient, p, 0x00))));
}

// The CRC continued over the bytes from `at` on, fewer than a block, by the table.
template <bool kCopy>
inline std::uint16_t FinishTail(std::uint16_t crc, const std::uint8_t* data, std::size_t at, std::size_t length,
                                std::uint8_t* copy) noexcept {
  if (at == length) return crc;
  if constexpr (kCopy) std::memcpy(copy + at, data + at, length - at);
  return Exchanged(Run(Exchanged(crc), data + at, length - at));
}

// The CRC of the blocks x0..x3 that end the data at 384, 256, 128 and 0 bits from
// its end, continued over the length - at bytes after them by the table
// (fewer than 16 after a whole number of 64-byte rounds, or any number).
template <bool kCopy>
__attribute__((target("pclmul,ssse3"))) inline std::uint16_t FinishFolded(__m128i x0, __m128i x1, __m128i x2, __m128i x3,
                                                                        const std::uint8_t* data, std::size_t at,
                                                                        std::size_t length, std::uint8_t* copy) noexcept {
  if (length - at >= 16) {
    // Blocks left over: one chain of folds through them.
    __m128i x = Fold(x0, FoldConstants(FoldOver(384)),
                     Fold(x1, FoldConstants(FoldOver(256)), Fold(x2, FoldConstants(FoldOver(128)), x3)));
    const __m128i k128 = FoldConstants(FoldOver(128));
    for (; at + 16 <= length; at += 16) x = Fold(x, k128, Take<kCopy>(data, at, copy));
    x0 = x1 = x2 = _mm_setzero_si128();
    x3 = x;
  }
  const __m128i a = Fold(x0, FoldConstants(FoldOver(400)),
                         Fold(x1, FoldConstants(FoldOver(272)),
                              Fold(x2, FoldConstants(FoldOver(144)), Fold(x3, FoldConstants(FoldOver(16)), _mm_setzero_si128()))));
  return FinishTail<kCopy>(Reduce(a), data, at, length, copy);
}

template <bool kCopy>
__attribute__((target("pclmul,ssse3"))) std::uint16_t RunFolded(const std::uint8_t* data, std::size_t length,
                                                               std::uint8_t* copy) noexcept {
  const __m128i k512 = FoldConstants(FoldOver(512));
  __m128i x0 = Take<kCopy>(data, 0, copy), x1 = Take<kCopy>(data, 16, copy);
  __m128i x2 = Take<kCopy>(data, 32, copy), x3 = Take<kCopy>(data, 48, copy);
  std::size_t at = 64;
  for (; at + 64 <= length; at += 64) {
    x0 = Fold(x0, k512, Take<kCopy>(data, at, copy));
    x1 = Fold(x1, k512, Take<kCopy>(data, at + 16, copy));
    x2 = Fold(x2, k512, Take<kCopy>(data, at + 32, copy));
    x3 = Fold(x3, k512, Take<kCopy>(data, at + 48, copy));
  }
  return FinishFolded<kCopy>(x0, x1, x2, x3, data, at, length, copy);
}

// The same blocks, two to a 256-bit register, where the processor
// multiplies both halves of one at once: half the multiplications per 64 bytes.
template <bool kCopy>
__attribute__((target("vpclmulqdq,avx2,pclmul,ssse3"))) inline __m256i TakePair(const std::uint8_t* data, std::size_t at,
                                                                                std::uint8_t* copy) {
  const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
  if constexpr (kCopy) _mm256_storeu_si256(reinterpret_cast<__m256i*>(copy + at), raw);
  // The shuffle reverses each 128-bit half on its own.
  const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  //
                                          0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm256_shuffle_epi8(raw, reverse);
}

__attribute__((target("vpclmulqdq,avx2,pclmul,ssse3"))) inline __m256i FoldPairOf(__m256i x, __m256i k, __m256i next) {
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x11), _mm256_clmulepi64_epi128(x, k, 0x00)),
                          next);
}

// Both halves of a pair folded, each over its own span: `first` for the
// lower half (the earlier block), `second` for the upper.
__attribute__((target("vpclmulqdq,avx2,pclmul,ssse3"))) inline __m256i PairConstants(FoldPair first, FoldPair second) {
  return _mm256_set_m128i(FoldConstants(second), FoldConstants(first));
}

template <bool kCopy>
__attribute__((target("vpclmulqdq,avx2,pclmul,ssse3"))) std::uint16_t RunFoldedWide(const std::uint8_t* data,
                                                                                   std::size_t length,
                                                                                   std::uint8_t* copy) noexcept {
  const __m256i k512 = _mm256_broadcastsi128_si256(FoldConstants(FoldOver(512)));
  __m256i x01 = TakePair<kCopy>(data, 0, copy), x23 = TakePair<kCopy>(data, 32, copy);
  std::size_t at = 64;
  // Eight blocks at a time while they last: four chains of multiplications
  // overlap where two would wait on each other.
  if (length >= 256) {
    const __m256i k1024 = _mm256_broadcastsi128_si256(FoldConstants(FoldOver(1024)));
    __m256i x45 = TakePair<kCopy>(data, 64, copy), x67 = TakePair<kCopy>(data, 96, copy);
    for (at = 128; at + 128 <= length; at += 128) {
      x01 = FoldPairOf(x01, k1024, TakePair<kCopy>(data, at, copy));
      x23 = FoldPairOf(x23, k1024, TakePair<kCopy>(data, at + 32, copy));
      x45 = FoldPairOf(x45, k1024, TakePair<kCopy>(data, at + 64, copy));
      x67 = FoldPairOf(x67, k1024, TakePair<kCopy>(data, at + 96, copy));
    }
    if (length - at < 16) {
      // The common case of whole 128-byte rounds: all eight blocks at once.
      const __m256i zero = _mm256_setzero_si256();
      const __m256i a = FoldPairOf(x01, PairConstants(FoldOver(912), FoldOver(784)),
                                   FoldPairOf(x23, PairConstants(FoldOver(656), FoldOver(528)),
                                              FoldPairOf(x45, PairConstants(FoldOver(400), FoldOver(272)),
                                                         FoldPairOf(x67, PairConstants(FoldOver(144), FoldOver(16)), zero))));
      const std::uint16_t crc = Reduce(_mm_xor_si128(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)));
      return FinishTail<kCopy>(crc, data, at, length, copy);
    }
    x01 = FoldPairOf(x01, k512, x45);
    x23 = FoldPairOf(x23, k512, x67);
  }
  for (; at + 64 <= length; at += 64) {
    x01 = FoldPairOf(x01, k512, TakePair<kCopy>(data, at, copy));
    x23 = FoldPairOf(x23, k512, TakePair<kCopy>(data, at + 32, copy));
  }
  return FinishFolded<kCopy>(_mm256_castsi256_si128(x01), _mm256_extracti128_si256(x01, 1), _mm256_castsi256_si128(x23),
                             _mm256_extracti128_si256(x23, 1), data, at, length, copy);
}

bool HasCarrylessMultiply() noexcept {
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

bool HasWideCarrylessMultiply() noexcept {
  return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2") && HasCarrylessMultiply();
}
#endif

// The CRC over `length` bytes by `path`, copied to `copy` on the way unless
// it is null. The folding paths need a whole first block of 128 bytes; shorter
// data gain nothing from them.
std::uint16_t Compute(Crc16Path path, const std::uint8_t* data, std::size_t length, std::uint8_t* copy) noexcept {
#ifdef TD0_CRC16_CLMUL
  if (length >= 128) {
    if (path == Crc16Path::kWideFolded && HasWideCarrylessMultiply()) {
      return copy != nullptr ? RunFoldedWide<true>(data, length, copy) : RunFoldedWide<false>(data, length, copy);
    }
    if (path != Crc16Path::kTable && HasCarrylessMultiply()) {
      return copy != nullptr ? RunFolded<true>(data, length, copy) : RunFolded<false>(data, length, copy);
    }
  }
#else
  static_cast<void>(path);  // only the table here
#endif
  if (copy != nullptr && length != 0) std::memcpy(copy, data, length);
  return Exchanged(Run(0, data, length));
}

}  // namespace

bool Crc16PathAvailable(Crc16Path path) noexcept {
  switch (path) {
    case Crc16Path::kTable:
      return true;
#ifdef TD0_CRC16_CLMUL
    case Crc16Path::kFolded:
      return HasCarrylessMultiply();
    case Crc16Path::kWideFolded:
      return HasWideCarrylessMultiply();
#else
    case Crc16Path::kFolded:
    case Crc16Path::kWideFolded:
      return false;
#endif
  }
  return false;
}

std::uint16_t Crc16Via(Crc16Path path, std::span<const std::uint8_t> data, std::uint8_t* copy) noexcept {
  return Compute(path, data.data(), data.size(), copy);
}

std::uint16_t Crc16(const std::uint8_t* data, std::int32_t length) noexcept {
  return length > 0 ? Compute(Crc16Path::kWideFolded, data, static_cast<std::size_t>(length), nullptr) : 0;
}

std::uint16_t Crc16(std::span<const std::uint8_t> data) noexcept {
  return Compute(Crc16Path::kWideFolded, data.data(), data.size(), nullptr);
}

std::uint16_t CopyWithCrc16(std::uint8_t* destination, std::span<const std::uint8_t> source) noexcept {
  return Compute(Crc16Path::kWideFolded, source.data(), source.size(), destination);
}

}  // namespace td0
