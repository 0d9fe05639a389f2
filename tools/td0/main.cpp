// td0: look into, check and convert Teledisk images.
#include <cstdio>

#include "tools/td0/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"td0: Teledisk (*.TD0) image tool"};
  app.require_subcommand(1);
  int exit_code = td0::cli::kExitOk;
  td0::cli::AddInfoCommand(app, &exit_code);
  td0::cli::AddPreviewCommand(app, &exit_code);
  td0::cli::AddConvertCommand(app, &exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : td0::cli::kExitUsage;
  }
  return exit_code;
}
