// Why a load failed. Each failure is named once here; the one table in
// load_error.cpp gives its message, and only the plug-in layer copies a
// message into the host's pending-error slot.
#pragma once

namespace td0 {

enum class LoadError {
  kNone,             // no failure: the image loads
  kSignature,        // neither "TD" nor "td", or shorter than a header
  kVolumeSequence,   // not the first volume of a set
  kVersion,          // outside the versions 10..21
  kSuddenEnd,        // the data end before any sector, or a data block is bad
  kNoSectors,        // an end marker before any sector; no message of its own
  kOutOfMemory,      // no message of its own: the host sees a failure without text
  kTooLarge,         // the disk would outgrow kMaxDiskBlobSize; no message of its own either
};

// The exact text a host shows for `error`, or nullptr for the failures without
// a text of their own (kNoSectors, kOutOfMemory, kTooLarge) and for kNone.
const char* LoadErrorMessage(LoadError error) noexcept;

}  // namespace td0
