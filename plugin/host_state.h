// The two fields of the host's SpectrumState the plug-in reads and writes,
// at the offsets the public header fixes. Both are unaligned little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "td0_plugin.h"

namespace td0::plugin {

inline constexpr std::size_t kAttachedDataOffset = TD0_ATTACHED_DATA_OFFSET;
inline constexpr std::size_t kAttachedDataSizeOffset = TD0_ATTACHED_DATA_SIZE_OFFSET;
// The size follows the pointer directly, so its offset is 4 bytes further on in a 32-bit build and
// 8 in a 64-bit one.
static_assert(kAttachedDataSizeOffset == kAttachedDataOffset + sizeof(void*));

// A plain reference to a block: copying or dropping it neither copies nor frees the bytes.
struct Attachment {
  std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};

// Rebuilds both fields byte by byte, lowest first: size bytes 10 02 00 00 (hex) give 0x210, or
// 528.
inline Attachment GetAttachment(const void* state) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(state);
  std::uintptr_t address = 0;
  for (std::size_t i = 0; i < sizeof address; ++i) {
    address |= static_cast<std::uintptr_t>(p[kAttachedDataOffset + i]) << (8 * i);
  }
  std::uint32_t size = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    size |= static_cast<std::uint32_t>(p[kAttachedDataSizeOffset + i]) << (8 * i);
  }
  return {reinterpret_cast<std::uint8_t*>(address), size};
}

// Stores the address, not the bytes, so the block must outlive its use through the state.
inline void SetAttachment(void* state, Attachment attachment) noexcept {
  auto* p = static_cast<std::uint8_t*>(state);
  const auto address = reinterpret_cast<std::uintptr_t>(attachment.data);
  for (std::size_t i = 0; i < sizeof address; ++i) {
    p[kAttachedDataOffset + i] = static_cast<std::uint8_t>(address >> (8 * i));
  }
  for (std::size_t i = 0; i < 4; ++i) {
    p[kAttachedDataSizeOffset + i] = static_cast<std::uint8_t>(attachment.size >> (8 * i));
  }
}

}  // namespace td0::plugin
