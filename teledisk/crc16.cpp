#include "teledisk/crc16.h"

#include <array>
#include <cstddef>

// 64-bit x86 only: a 32-bit Windows host may call in with a stack aligned to 4
// bytes, where spilled vector registers would fault.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TD0_CRC16_CLMUL 1
#include <immintrin.h>
#endif

namespace td0 {

namespace {

// Entry i is the standard MSB-first table entry for polynomial 0xA097 with its
// bytes exchanged, so that the register can be kept in the exchanged form R.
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
// Four blocks are folded side by side, 512 bits apart; what is left at the
// end, and any tail, goes through the table.
constexpr std::uint64_t XPowerModP(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x1A097;
  }
  return r;
}

__attribute__((target("pclmul,ssse3"))) inline __m128i LoadBigEndian(const std::uint8_t* p) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// X * x^span + next, reduced to 128 bits: k holds x^(span+64) mod P high, x^span mod P low.
__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// The constants of a fold over n bits: x^(n+64) mod P high, x^n mod P low.
struct FoldPair {
  std::uint64_t high, low;
};
constexpr FoldPair kFold1024 = {XPowerModP(1088), XPowerModP(1024)};
constexpr FoldPair kFold512 = {XPowerModP(576), XPowerModP(512)};
constexpr FoldPair kFold384 = {XPowerModP(448), XPowerModP(384)};
constexpr FoldPair kFold256 = {XPowerModP(320), XPowerModP(256)};
constexpr FoldPair kFold128 = {XPowerModP(192), XPowerModP(128)};

// kSliced[k][i] is R over the byte i followed by k zero bytes. The register
// holds the first byte highest, so its byte k is followed by k more.
constexpr std::array<std::array<std::uint16_t, 256>, 16> BuildSliced() {
  std::array<std::array<std::uint16_t, 256>, 16> sliced{};
  sliced[0] = kTable;
  for (std::size_t k = 1; k < 16; ++k) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint16_t r = sliced[k - 1][i];
      sliced[k][i] = static_cast<std::uint16_t>(kTable[r & 0xFF] ^ (r >> 8));
    }
  }
  return sliced;
}

constexpr std::array<std::array<std::uint16_t, 256>, 16> kSliced = BuildSliced();

__attribute__((target("pclmul,ssse3"))) inline __m128i FoldConstants(FoldPair k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

// Folds the four blocks x0..x3, the last 64 bytes before data[at], and the
// rest of the data into R.
__attribute__((target("pclmul,ssse3"))) inline std::uint16_t FinishFolded(__m128i x0, __m128i x1, __m128i x2,
                                                                        __m128i x3, const std::uint8_t* data,
                                                                        std::size_t at, std::size_t length) noexcept {
  const __m128i k384 = FoldConstants(kFold384);
  const __m128i k256 = FoldConstants(kFold256), k128 = FoldConstants(kFold128);
  // x0 x^384 + x1 x^256 + x2 x^128 + x3, the three products side by side.
  __m128i x = Fold(x0, k384, Fold(x1, k256, Fold(x2, k128, x3)));
  for (; at + 16 <= length; at += 16) x = Fold(x, k128, LoadBigEndian(data + at));
  // The 128 bits left are the CRC of sixteen bytes, looked up side by side
  // rather than folded down in a chain of dependent multiplications.
  alignas(16) std::uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x);
  std::uint16_t r = 0;
  for (std::size_t k = 0; k < 16; ++k) r ^= kSliced[k][rest[k]];
  return Run(r, data + at, length - at);
}

__attribute__((target("pclmul,ssse3"))) std::uint16_t RunFolded(const std::uint8_t* data, std::size_t length) noexcept {
  const __m128i k512 = FoldConstants(kFold512);
  __m128i x0 = LoadBigEndian(data), x1 = LoadBigEndian(data + 16);
  __m128i x2 = LoadBigEndian(data + 32), x3 = LoadBigEndian(data + 48);
  std::size_t at = 64;
  for (; at + 64 <= length; at += 64) {
    x0 = Fold(x0, k512, LoadBigEndian(data + at));
    x1 = Fold(x1, k512, LoadBigEndian(data + at + 16));
    x2 = Fold(x2, k512, LoadBigEndian(data + at + 32));
    x3 = Fold(x3, k512, LoadBigEndian(data + at + 48));
  }
  return FinishFolded(x0, x1, x2, x3, data, at, length);
}

// The same four blocks, two to a 256-bit register, where the processor
// multiplies both halves of one at once: half the multiplications per 64 bytes.
__attribute__((target("vpclmulqdq,avx2,pclmul,ssse3"))) inline __m256i LoadBigEndianPair(const std::uint8_t* p) {
  // The shuffle reverses each 128-bit half on its own.
  const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  //
                                          0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), reverse);
}

__attribute__((target("vpclmulqdq,avx2,pclmul,ssse3"))) inline __m256i FoldPairOf(__m256i x, __m256i k, __m256i next) {
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x11), _mm256_clmulepi64_epi128(x, k, 0x00)),
                          next);
}

__attribute__((target("vpclmulqdq,avx2,pclmul,ssse3"))) std::uint16_t RunFoldedWide(const std::uint8_t* data,
                                                                                   std::size_t length) noexcept {
  const __m256i k512 = _mm256_broadcastsi128_si256(FoldConstants(kFold512));
  __m256i x01 = LoadBigEndianPair(data), x23 = LoadBigEndianPair(data + 32);
  std::size_t at = 64;
  // Eight blocks at a time while they last: four chains of multiplications
  // overlap where two would wait on each other.
  if (length >= 256) {
    const __m256i k1024 = _mm256_broadcastsi128_si256(FoldConstants(kFold1024));
    __m256i x45 = LoadBigEndianPair(data + 64), x67 = LoadBigEndianPair(data + 96);
    for (at = 128; at + 128 <= length; at += 128) {
      x01 = FoldPairOf(x01, k1024, LoadBigEndianPair(data + at));
      x23 = FoldPairOf(x23, k1024, LoadBigEndianPair(data + at + 32));
      x45 = FoldPairOf(x45, k1024, LoadBigEndianPair(data + at + 64));
      x67 = FoldPairOf(x67, k1024, LoadBigEndianPair(data + at + 96));
    }
    x01 = FoldPairOf(x01, k512, x45);
    x23 = FoldPairOf(x23, k512, x67);
  }
  for (; at + 64 <= length; at += 64) {
    x01 = FoldPairOf(x01, k512, LoadBigEndianPair(data + at));
    x23 = FoldPairOf(x23, k512, LoadBigEndianPair(data + at + 32));
  }
  return FinishFolded(_mm256_castsi256_si128(x01), _mm256_extracti128_si256(x01, 1), _mm256_castsi256_si128(x23),
                      _mm256_extracti128_si256(x23, 1), data, at, length);
}

bool HasCarrylessMultiply() noexcept {
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

bool HasWideCarrylessMultiply() noexcept {
  return __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2") && HasCarrylessMultiply();
}
#endif

std::uint16_t Crc(const std::uint8_t* data, std::size_t length) noexcept {
#ifdef TD0_CRC16_CLMUL
  // Shorter data gain nothing from folding.
  if (length >= 128) {
    if (HasWideCarrylessMultiply()) return RunFoldedWide(data, length);
    if (HasCarrylessMultiply()) return RunFolded(data, length);
  }
#endif
  return Run(0, data, length);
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

std::uint16_t Crc16Via(Crc16Path path, std::span<const std::uint8_t> data) noexcept {
#ifdef TD0_CRC16_CLMUL
  // The folding paths need a whole first block.
  if (data.size() >= 128) {
    if (path == Crc16Path::kWideFolded && HasWideCarrylessMultiply()) return RunFoldedWide(data.data(), data.size());
    if (path == Crc16Path::kFolded && HasCarrylessMultiply()) return RunFolded(data.data(), data.size());
  }
#else
  static_cast<void>(path);  // only the table here
#endif
  return Run(0, data.data(), data.size());
}

std::uint16_t UpdateCrc16(const std::uint8_t* data, std::int32_t length) noexcept {
  return length > 0 ? Crc(data, static_cast<std::size_t>(length)) : 0;
}

std::uint16_t UpdateCrc16(std::span<const std::uint8_t> data) noexcept {
  return Crc(data.data(), data.size());
}

}  // namespace td0
