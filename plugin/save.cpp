#include "plugin/operations.h"

namespace td0::plugin {

// Saving comes with the writer; until then nothing is written.
bool SaveDiskImage(const char*, Attachment) noexcept { return false; }

}  // namespace td0::plugin
