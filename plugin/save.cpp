#include <new>

#include "plugin/container.h"
#include "plugin/operations.h"
#include "platform/file.h"
#include "stream/memory_stream.h"
#include "teledisk/writer.h"

namespace td0::plugin {

bool SaveDiskImage(const char* file_name, Attachment attachment) noexcept {
  if (attachment.data == nullptr) return false;
  MemoryView view({attachment.data, attachment.size});
  if (!FindDiskChunk(view)) return false;
  try {
    // Records the format cannot carry refuse the save before the file is touched.
    TelediskWriter writer(view);
    if (writer.problem() != WriteProblem::kNone) return false;
    const auto file = platform::OpenFileForWriting(file_name);
    if (file == nullptr || !file->Truncate()) return false;
    // A problem while writing is not reported: the file was opened and emptied.
    writer.WriteTo(*file);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace td0::plugin
