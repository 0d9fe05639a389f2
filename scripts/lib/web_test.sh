#!/usr/bin/env bash
# The browser page: builds it (preset web: the td0 tool to WebAssembly with
# Debian's Emscripten) and tests it in headless Chromium (Debian's), driven
# by puppeteer-core from npm (installed once into build/web-test; it
# downloads no browser). The native td0 it compares with is build/dev's,
# which scripts/test has built by now; it is built here when missing.
# Prints the page's time to read and convert the largest image beside the
# native tool's, and the .wasm's size gzipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source scripts/lib/packages.sh
td0_ensure_packages "${TD0_WEB_PACKAGES[@]}"
command -v npm >/dev/null || td0_ensure_packages npm
# Debian's Emscripten finds its JavaScript modules there when node is not Debian's.
export NODE_PATH=/usr/share/nodejs

cmake --preset web >/dev/null
cmake --build --preset web -j "${TD0_JOBS:-$(nproc)}"
[ -x build/dev/tools/td0 ] || { cmake --preset dev >/dev/null && cmake --build --preset dev --target td0; }

npm_dir=build/web-test
driver=puppeteer-core@26.3.0
if [ ! -f "$npm_dir/node_modules/puppeteer-core/package.json" ]; then
  mkdir -p "$npm_dir"
  PUPPETEER_SKIP_DOWNLOAD=1 npm install --prefix "$npm_dir" --no-save --no-audit --no-fund --loglevel=error "$driver" >/dev/null
fi

images=()
fixtures=../shared/fixtures/td0
if [ -d "$fixtures" ]; then
  images=("$fixtures"/*.td0)
else
  echo "note: $fixtures is absent; the page is tested on the bundled samples only"
fi
images+=(examples/sample.td0 examples/sample_compressed.td0)
node tests/web/page_test.cjs build/web/web/page build/dev/tools/td0 "$npm_dir" build/web-test/work "${images[@]}"
wasm=build/web/web/page/td0.wasm
gzipped=$(gzip -9 -c "$wasm" | wc -c)
verdict=met
[ "$gzipped" -le $((1024 * 1024)) ] || verdict=missed
echo "page size: td0.wasm is $(stat -c %s "$wasm") bytes, $gzipped gzipped (aim: at most 1 MiB gzipped): $verdict"
