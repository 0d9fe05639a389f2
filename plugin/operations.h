// The work behind LoadSpectrum's preview branch and SaveSpectrum, kept apart
// so that the exports stay thin.
#pragma once

#include <cstdint>

#include "plugin/host_state.h"

namespace td0::plugin {

// The preview picture as a "PRVW" blob from AllocateBlob, or {} when it
// cannot be built.
Attachment BuildPreview() noexcept;

// Writes the first "DISK" chunk of `attachment` to the file `file_name`.
bool SaveDiskImage(const char* file_name, Attachment attachment) noexcept;

}  // namespace td0::plugin
