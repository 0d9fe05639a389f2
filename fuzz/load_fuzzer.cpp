// The whole load as a host drives it: any bytes as an image, then the
// pending message and the release of whatever was attached.
#include <cstdint>
#include <cstring>
#include <vector>

#include "td0_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::uint8_t> state(TD0_SPECTRUM_STATE_MIN_SIZE, 0);
  void* none = nullptr;
  std::memcpy(state.data() + TD0_ATTACHED_DATA_OFFSET, &none, sizeof none);
  const bool ok = LoadSpectrum(data, static_cast<std::uint32_t>(size), 0, state.data(), 0) != 0;
  char message[TD0_ERROR_TEXT_SIZE];
  GetErrorText(message);
  if (std::strlen(message) >= sizeof message) __builtin_trap();
  void* blob = nullptr;
  std::memcpy(&blob, state.data() + TD0_ATTACHED_DATA_OFFSET, sizeof blob);
  // A failed load attaches nothing; a successful one always attaches a blob.
  if (ok != (blob != nullptr)) __builtin_trap();
  ReleaseData(blob);
  return 0;
}
