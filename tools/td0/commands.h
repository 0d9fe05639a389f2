// Each subcommand of td0 lives in a file of its own and registers itself here.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "formats/io.h"

namespace td0::cli {

// Exit codes: 0 every image whole and sound, 1 one failed, was damaged or
// lost disk content, 2 a usage error (common.h's Outcome says which).
inline constexpr int kExitOk = 0;
inline constexpr int kExitImageFailed = 1;
inline constexpr int kExitUsage = 2;

// --geometry CYLS:SIDES:SECTORS:SIZE[:FIRST] into `text`, checked as it is
// parsed; GeometryOption gives its value (none when not given).
void AddGeometryOption(CLI::App& command, std::string& text);
std::optional<formats::Geometry> GeometryOption(const std::string& text);

// --allow-lossy into `allow`: an image done with losses (Outcome::kLossy)
// then exits 0; they are still warned of and counted.
void AddAllowLossyOption(CLI::App& command, bool& allow);

// Adds the subcommand to `app`; when it runs, its exit code goes to `*exit_code`.
void AddInfoCommand(CLI::App& app, int* exit_code);
void AddCheckCommand(CLI::App& app, int* exit_code);
void AddConvertCommand(CLI::App& app, int* exit_code);
void AddExtractCommand(CLI::App& app, int* exit_code);
void AddPreviewCommand(CLI::App& app, int* exit_code);
// The files on a disk.
void AddLsCommand(CLI::App& app, int* exit_code);
void AddGetCommand(CLI::App& app, int* exit_code);
void AddMapCommand(CLI::App& app, int* exit_code);

}  // namespace td0::cli
