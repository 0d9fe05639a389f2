// An Extended DSK read back for the tests, from the format's description
// rather than from the writer: every field checked against the file's
// bounds and shown as text, beside the text the writer should give for a
// disk, so that a comparison shows the place that differs.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "teledisk/model.h"

namespace td0::test {

// A line per place with its track block's fields and sectors ("C/H/R:N st1
// st2 length #digest"); "bad: why" where the file breaks the format.
std::string EdskText(std::span<const std::uint8_t> file);

// What EdskText gives for the Extended DSK of `disk`: its tracks by place,
// each track's sectors as the format keeps them.
std::string ExpectedEdskText(const DiskImage& disk);

}  // namespace td0::test
