# Installs the Debian packages given as arguments when any is missing.
# Sourced by the scripts; needs root (apt-get) only when something is missing.
td0_ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root, or: sudo apt-get install ${missing[*]})" >&2
    return 1
  fi
  echo "installing: ${missing[*]}" >&2
  # i386 packages (wine32) need the architecture first.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# pkg-config: the consumer test builds against the installed tree with it.
TD0_NATIVE_PACKAGES=(cmake ninja-build g++ googletest libgtest-dev libcli11-dev libbenchmark-dev pkg-config)
# scripts/bench: the peer the loads are measured against, the JSON reader
# that checks the targets, and callgrind and time for the instruction counts
# and peak memory of whole td0 processes.
TD0_BENCH_PACKAGES=(libdsk4-dev jq valgrind time)
# The bounded fuzz run: clang with libFuzzer and the sanitizer runtimes.
TD0_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The 32-bit Windows DLL: the mingw-w64 cross compiler (posix thread model)
# and Wine to run its tests.
TD0_WIN32_PACKAGES=(g++-mingw-w64-i686-posix wine wine32:i386)
# Other programs that judge what td0 writes: libdsk's dsktrans and MAME's
# floptool read Teledisk, ImageDisk, DSK and HFE images back. Their tests
# skip with a note where these are missing.
TD0_PEER_PACKAGES=(libdsk-utils mame-tools)
# scripts/package: the cross compiler for the DLL, dpkg-shlibdeps (dpkg-dev)
# for the Debian package's Depends, lintian to check that package, Python
# for its manual page and man to read that page in the tests.
TD0_PACKAGE_PACKAGES=(g++-mingw-w64-i686-posix dpkg-dev lintian python3 man-db)
# The browser page: Debian's Emscripten builds it, Debian's Chromium runs its
# test (driven by puppeteer-core from npm, which downloads no browser).
TD0_WEB_PACKAGES=(emscripten chromium)
