// td0: look into, check, convert and extract Teledisk images.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tools/td0/commands.h"
#include "tools/td0/temporaries.h"

#ifdef _WIN32
// The C runtime expands wildcards in the arguments (td0.exe check *.td0),
// as Windows shells leave that to the program.
extern "C" {
int _dowildcard = -1;
}
#endif

namespace {

// Output that did not reach stdout (a full disk, a closed pipe) is a failure
// to report, not a success.
int FinishStdout(int exit_code) {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return exit_code;
  const int error = errno;
  std::fprintf(stderr, "td0: cannot write the output: %s\n", std::strerror(error != 0 ? error : EIO));
  return exit_code > td0::cli::kExitImageFailed ? exit_code : td0::cli::kExitImageFailed;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Images pass through "-" byte for byte: no CR LF for LF, no end at a 1A
  // byte. Text on stdout and stderr is then LF-only, as on every other system.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#else
  // A closed pipe then fails the write (EPIPE), which is reported, instead of
  // ending the process without a word.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // An interrupted td0 leaves no temporary file behind.
  td0::cli::RemoveTemporariesOnSignals();
  CLI::App app{"td0: Teledisk (*.TD0) image tool"};
  app.require_subcommand(1);
  // On Windows too options are --name and -x; /work/disk.td0 is a path
  // (the subcommands inherit this).
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "td0 " TD0_VERSION "\n" TD0_COPYRIGHT "\nLicence: " TD0_LICENSE " (the LICENSE file that comes with td0)");
  app.footer("Run td0 COMMAND --help for a command's arguments.\n"
             "Exit status: 0 every image read whole and written or shown without losing disk content, 1 one\n"
             "failed, was damaged or lossy (lossy ones give 0 with --allow-lossy), 2 a usage error.");
  // CLI11's complaints read as td0's own: "td0: WHAT (td0 COMMAND --help tells more)".
  app.failure_message([](const CLI::App* parsed, const CLI::Error& e) {
    std::string command;
    for (const CLI::App* sub : parsed->get_subcommands()) command += " " + sub->get_name();
    // A sentence of CLI11's starts lower case, as td0's do ("IMAGE is required" keeps its name).
    std::string what = e.what();
    if (what.size() > 1 && std::isupper(static_cast<unsigned char>(what[0])) &&
        std::islower(static_cast<unsigned char>(what[1]))) {
      what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    }
    return "td0: " + what + " (td0" + command + " --help tells more)\n";
  });
  int exit_code = td0::cli::kExitOk;
  td0::cli::AddInfoCommand(app, &exit_code);
  td0::cli::AddCheckCommand(app, &exit_code);
  td0::cli::AddConvertCommand(app, &exit_code);
  td0::cli::AddExtractCommand(app, &exit_code);
  td0::cli::AddPreviewCommand(app, &exit_code);
  td0::cli::AddLsCommand(app, &exit_code);
  td0::cli::AddGetCommand(app, &exit_code);
  td0::cli::AddMapCommand(app, &exit_code);
  std::string names;
  bool known = argc < 2 || argv[1][0] == '-';
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    names += (names.empty() ? "" : ", ") + command->get_name();
    known = known || command->get_name() == argv[1];
  }
  if (!known) {
    std::fprintf(stderr, "td0: unknown command '%s'; the commands are %s (td0 --help tells more)\n", argv[1],
                 names.c_str());
    return td0::cli::kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return FinishStdout(code == 0 ? 0 : td0::cli::kExitUsage);
  } catch (const std::bad_alloc&) {
    // Out of memory outside an image's work (printing, say): a failure, not a crash.
    std::fflush(stdout);
    std::fputs("td0: out of memory\n", stderr);
    return td0::cli::kExitImageFailed;
  }
  return FinishStdout(exit_code);
}
