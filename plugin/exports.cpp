// The five entry points. Each converts the host's arguments, calls the core
// and hands a blob over or frees it; nothing else happens here.
#include <cstring>
#include <new>

#include "plugin/host_state.h"
#include "plugin/module_state.h"
#include "plugin/operations.h"
#include "td0_plugin.h"
#include "teledisk/blob_reader.h"

using namespace td0;
using namespace td0::plugin;

extern "C" {

TD0_EXPORT void TD0_CALL RegisterLoadSpectrum(char* mask_text, char* second_mask_text,
                                              char* description_text, unsigned char* kind_byte) {
  std::strcpy(mask_text, "*.TD0");
  std::strcpy(second_mask_text, "*.TD0");
  std::strcpy(description_text, "Teledisk image;Teledisk image;Teledisk image");
  *kind_byte = 2;
}

TD0_EXPORT td0_bool TD0_CALL LoadSpectrum(const void* image_data, uint32_t image_size, uint32_t,
                                          void* machine_state, uint32_t preview_only) {
  if ((preview_only & 0xFF) != 0) {
    const Attachment preview = BuildPreview();
    if (preview.data == nullptr) return 0;
    SetAttachment(machine_state, preview);
    return 1;
  }

  const std::span<const std::uint8_t> image =
      image_data != nullptr ? std::span(static_cast<const std::uint8_t*>(image_data), image_size)
                            : std::span<const std::uint8_t>{};
  ReadResult result;
  try {
    // Each load has its own decoder tables (under 17 KiB), so loads on
    // several threads never share them.
    LzhufDecoder decoder;
    result = ReadTeledisk(image, decoder, BlobAllocator());
  } catch (const std::bad_alloc&) {
    // Expanding a compressed image ran out of memory; there is no message for it.
    result.error = LoadError::kOutOfMemory;
  }
  if (!result.ok()) {
    LastErrorText().store(LoadErrorMessage(result.error), std::memory_order_relaxed);
    return 0;
  }
  LastErrorText().store(nullptr, std::memory_order_relaxed);
  const auto size = static_cast<std::uint32_t>(result.blob.size());
  SetAttachment(machine_state, {result.blob.Release(), size});
  return 1;
}

TD0_EXPORT td0_bool TD0_CALL SaveSpectrum(const char* file_name, void* machine_state) {
  return SaveState(file_name, machine_state) ? 1 : 0;
}

TD0_EXPORT void TD0_CALL ReleaseData(void* block) {
  if (block != nullptr) FreeBlob(block);
}

TD0_EXPORT void TD0_CALL GetErrorText(char* buffer) {
  buffer[0] = '\0';
  if (const char* text = LastErrorText().load(std::memory_order_relaxed)) std::strcpy(buffer, text);
}

}  // extern "C"
