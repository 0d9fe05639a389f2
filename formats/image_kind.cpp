/*
 * Compares the first bytes with fixed signatures in turn and answers with the first that matches,
 * or kUnknown.
 */
#include "formats/image_kind.h"

#include <string_view>

namespace td0::formats {

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) noexcept {
  // Keeps the loop inside the span: a file of three bytes cannot match "IMD ", and an empty one
  // matches nothing here.
  if (bytes.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (bytes[i] != static_cast<std::uint8_t>(prefix[i])) return false;
  }
  return true;
}

}  // namespace

ImageKind DetectImageKind(std::span<const std::uint8_t> bytes) noexcept {
  if (StartsWith(bytes, "TD") || StartsWith(bytes, "td")) return ImageKind::kTeledisk;
  if (StartsWith(bytes, "IMD ")) return ImageKind::kImageDisk;
  if (StartsWith(bytes, "EXTENDED CPC DSK File")) return ImageKind::kExtendedDsk;
  if (StartsWith(bytes, "HXCPICFE")) return ImageKind::kHfe;
  return ImageKind::kUnknown;
}

}  // namespace td0::formats
