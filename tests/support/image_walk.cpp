#include "tests/support/image_walk.h"

#include <memory>

#include "stream/byte_order.h"
#include "stream/memory_stream.h"
#include "teledisk/crc16.h"
#include "teledisk/lzhuf.h"
#include "teledisk/lzw.h"
#include "teledisk/reader.h"
#include "teledisk/records.h"

namespace td0::test {

WalkedImage WalkImage(std::span<const std::uint8_t> image) {
  WalkedImage out;
  if (image.size() < kImageHeaderSize) return out;
  out.header.assign(image.begin(), image.begin() + kImageHeaderSize);

  MemoryStream expanded;
  MemoryView body(image.subspan(kImageHeaderSize));
  if (image[0] == 't') {
    MemoryView rest = body;
    if (image[4] >= kFirstLzhufVersion) {
      LzhufDecoder decoder;
      decoder.ExpandCompressedImage(expanded, rest, static_cast<std::uint32_t>(rest.Size()));
    } else {
      ExpandLzwImage(expanded, rest);
    }
    if (expanded.Size() == 0) {
      out.status = WalkedImage::kNotExpanded;
      return out;
    }
    body = MemoryView(expanded.Data());
  }

  if (image[7] & kCommentFlag) {
    const auto rest = body.Remaining();
    if (rest.size() < kCommentHeaderSize) return out;
    const std::size_t length = kCommentHeaderSize + GetLe16(rest.data() + 2);
    if (rest.size() < length) return out;
    out.comment.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length));
    body.Skip(length);
  }

  auto buffer = std::make_unique<std::uint8_t[]>(kSectorBufferSize);
  while (body.Position() < body.Size()) {
    std::uint8_t head[kTrackHeaderSize] = {};
    const std::size_t n = body.Read(head, sizeof head);
    if (head[0] == kEndMarker || (n >= 2 && head[1] == kEndMarker)) {
      out.ended_at_marker = true;
      break;
    }
    if (n < sizeof head) return out;
    WalkedTrack& track = out.tracks.emplace_back();
    track.sector_count = head[0];
    track.cylinder = head[1];
    track.side = head[2];
    track.check = head[3];
    for (unsigned i = 0; i < track.sector_count; ++i) {
      std::uint8_t s[kSectorHeaderSize];
      if (body.Read(s, sizeof s) < sizeof s) return out;
      WalkedSector& sector = track.sectors.emplace_back();
      sector.id_cylinder = s[0];
      sector.id_side = s[1];
      sector.id_sector = s[2];
      sector.size_code = s[3];
      sector.flags = s[4];
      sector.data_check = s[5];
      sector.has_data = SectorHasData(s[3], s[4]);
      if (!sector.has_data) continue;
      const std::int32_t expected = 128 << s[3];
      std::fill_n(buffer.get(), kSectorBufferSize, std::uint8_t{0});
      if (DecodeDataBlock(body, std::span<std::uint8_t, kSectorBufferSize>(buffer.get(), kSectorBufferSize)) !=
          expected) {
        return out;
      }
      sector.data.assign(buffer.get(), buffer.get() + expected);
    }
  }
  out.status = WalkedImage::kOk;
  return out;
}

std::vector<std::string> CheckMismatches(const WalkedImage& image) {
  std::vector<std::string> found;
  auto compare = [&](const std::string& what, unsigned stored, unsigned computed) {
    if (stored != computed) {
      found.push_back(what + ": stored " + std::to_string(stored) + ", computed " + std::to_string(computed));
    }
  };
  if (image.header.size() == kImageHeaderSize) {
    std::uint8_t check[2];
    PutHeaderCheck(check, UpdateCrc16({image.header.data(), 10}));
    compare("header", GetLe16(image.header.data() + 10), GetLe16(check));
  }
  if (!image.comment.empty()) {
    std::uint8_t check[2];
    PutHeaderCheck(check, UpdateCrc16(std::span(image.comment).subspan(2)));
    compare("comment", GetLe16(image.comment.data()), GetLe16(check));
  }
  for (const auto& track : image.tracks) {
    const std::string where = "cylinder " + std::to_string(track.cylinder) + " side " + std::to_string(track.side);
    const std::uint8_t head[3] = {track.sector_count, track.cylinder, track.side};
    compare(where, track.check, OneByteCheck(UpdateCrc16(head)));
    for (const auto& sector : track.sectors) {
      if (!sector.has_data) continue;
      compare(where + " sector " + std::to_string(sector.id_sector), sector.data_check,
              OneByteCheck(UpdateCrc16(sector.data)));
    }
  }
  return found;
}

}  // namespace td0::test
