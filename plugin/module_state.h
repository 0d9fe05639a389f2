// What the plug-in keeps between calls: the pending error message, one for
// the whole module as hosts expect. It is read and written atomically, so
// calls from several threads at once each see one whole message; every
// other piece of working state belongs to the call that uses it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "stream/byte_buffer.h"

namespace td0::plugin {

// Constant text, never owned; null for none.
std::atomic<const char*>& LastErrorText() noexcept;

// The allocator of every blob handed to the host; ReleaseData frees with it.
std::uint8_t* AllocateBlob(std::size_t size) noexcept;
void FreeBlob(void* block) noexcept;
// The same allocator for buffers that grow into a blob.
Allocator BlobAllocator() noexcept;

}  // namespace td0::plugin
