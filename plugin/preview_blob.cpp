#include "plugin/operations.h"

namespace td0::plugin {

// The picture comes with the preview; until then a preview attaches nothing.
Attachment BuildPreviewBlob() noexcept { return {}; }

}  // namespace td0::plugin
