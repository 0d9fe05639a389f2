// Why a load failed. Each failure is named once here; the one table in
// load_error.cpp gives its message, and only the plug-in layer copies a
// message into the host's pending-error slot.
#pragma once

namespace td0 {

enum class LoadError {
  kNone,             // failed without a message: an end marker before any sector
  kSignature,        // neither "TD" nor "td", or shorter than a header
  kVolumeSequence,   // not the first volume of a set
  kVersion,          // outside the versions 10..21
  kSuddenEnd,        // cut short, a bad data block, or no sector at all
  kOutOfMemory,      // no message of its own: the host sees a failure without text
  kTooLarge,         // the disk would outgrow kMaxDiskBlobSize; no message of its own either
};

// The exact text a host shows for `error`, or nullptr for the failures without
// a text of their own (kNone, kOutOfMemory, kTooLarge).
const char* LoadErrorMessage(LoadError error) noexcept;

}  // namespace td0
