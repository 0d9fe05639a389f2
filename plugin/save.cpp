#include <new>

#include "platform/file.h"
#include "container/container.h"
#include "plugin/operations.h"
#include "stream/memory_stream.h"
#include "teledisk/blob_writer.h"

namespace td0::plugin {

bool SaveDiskImage(const char* file_name, Attachment attachment,
                   const platform::ReplacementOptions& options) noexcept {
  if (attachment.data == nullptr) return false;
  MemoryView view({attachment.data, attachment.size});
  if (!FindDiskChunk(view)) return false;
  try {
    // Records the format cannot carry refuse the save before the file is touched.
    TelediskWriter writer(view);
    if (writer.problem() != WriteProblem::kNone) return false;
    // The image goes to a file beside the old one and takes its place only
    // when complete, so a failed or interrupted save loses nothing. A save
    // sets no message: the host's pending text stays what the last load left.
    int error = 0;
    const auto file = platform::BeginReplacing(file_name, error, options);
    if (file == nullptr) return false;
    return writer.WriteTo(*file) && file->Commit();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SaveState(const char* file_name, const void* machine_state,
               const platform::ReplacementOptions& options) noexcept {
  const Attachment attachment = GetAttachment(machine_state);
  if (attachment.data == nullptr) return false;
  return SaveDiskImage(file_name, attachment, options);
}

}  // namespace td0::plugin
