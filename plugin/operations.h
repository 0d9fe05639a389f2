// The work behind LoadSpectrum's preview branch and SaveSpectrum, kept apart
// so that the exports stay thin.
#pragma once

#include <cstdint>

#include "platform/file.h"
#include "plugin/host_state.h"

namespace td0::plugin {

// The preview picture as a "PRVW" blob from AllocateBlob, or {} when it
// cannot be built.
Attachment BuildPreview() noexcept;

// Writes the first "DISK" chunk of `attachment` to the file `file_name`.
// `options` are the replacement's (tests make its steps fail through them).
bool SaveDiskImage(const char* file_name, Attachment attachment,
                   const platform::ReplacementOptions& options = {}) noexcept;

// SaveSpectrum's work: the blob attached to the host's `machine_state`
// (AttachedData and its 32-bit AttachedDataSize), saved to `file_name`.
bool SaveState(const char* file_name, const void* machine_state,
               const platform::ReplacementOptions& options = {}) noexcept;

}  // namespace td0::plugin
