// td0: look into, check, convert and extract Teledisk images.
#include <cstdio>

#include "tools/td0/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"td0: Teledisk (*.TD0) image tool"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "td0 " TD0_VERSION);
  app.footer("Run td0 COMMAND --help for a command's arguments.\n"
             "Exit status: 0 success, 1 an image failed, 2 a usage error.");
  int exit_code = td0::cli::kExitOk;
  td0::cli::AddInfoCommand(app, &exit_code);
  td0::cli::AddCheckCommand(app, &exit_code);
  td0::cli::AddConvertCommand(app, &exit_code);
  td0::cli::AddExtractCommand(app, &exit_code);
  td0::cli::AddPreviewCommand(app, &exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : td0::cli::kExitUsage;
  }
  std::fflush(stdout);
  return exit_code;
}
