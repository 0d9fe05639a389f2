/*
 * Turns a load failure into a string literal or null, so the pointer stays valid for the whole run
 * and must not be freed.
 */
#include "teledisk/load_error.h"

namespace td0 {

const char* LoadErrorMessage(LoadError error) noexcept {
  switch (error) {
    case LoadError::kNone:
    case LoadError::kNoSectors:
    case LoadError::kOutOfMemory:
    case LoadError::kTooLarge:
      return nullptr;
    case LoadError::kSignature:
      return "Teledisk signature not found.";
    case LoadError::kVolumeSequence:
      return "Volume sequence in TD0-file is not 0.";
    case LoadError::kVersion:
      return "Unsupported Teledisk version.";
    case LoadError::kSuddenEnd:
      return "Suddenly end of input data.";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return nullptr;
}

}  // namespace td0
