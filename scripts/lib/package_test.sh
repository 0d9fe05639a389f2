#!/usr/bin/env bash
# The downloads as their users meet them: runs scripts/package, then
# - unpacks the Debian package into a scratch root (dpkg -x), checks its
#   Depends, runs the td0 it holds on the compressed sample, and builds and
#   runs tests/consumer against it both ways (find_package and pkg-config);
# - unpacks the Windows zip, checks that it holds exactly its seven files,
#   reads the DLL's tables and version resource, and runs the Wine host
#   (tests/wine/host.cpp) against that DLL, then td0.exe from the zip;
# - lists the web zip (the page and its WebAssembly), which the page test
#   (scripts/lib/web_test.sh) has tried in a browser;
# - lists the source tarball and checks it holds the sources of this version.
# The Wine host is a test program, not part of a download: it comes from the
# win32 preset's tree (build/win32), which scripts/test has built by now;
# only that target is built when it is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source scripts/lib/packages.sh
td0_ensure_packages "${TD0_NATIVE_PACKAGES[@]}" "${TD0_PACKAGE_PACKAGES[@]}" "${TD0_WIN32_PACKAGES[@]}"

started=$SECONDS
bash scripts/package
packaged=$SECONDS
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/native/CMakeCache.txt)
deb=dist/td0_${version}_$(dpkg --print-architecture).deb
zip=dist/td0-${version}-win32.zip
tarball=dist/td0-${version}.tar.gz
web_zip=dist/td0-${version}-web.zip
scratch=$(mktemp -d "${TMPDIR:-/tmp}/td0-package-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "package test: $*" >&2
  exit 1
}

echo "== package test: $deb"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
dpkg-deb -x "$deb" "$scratch/root"
td0="$scratch/root/usr/bin/td0"
[ "$("$td0" --version | head -1)" = "td0 $version" ] || fail "the packaged td0 --version says: $("$td0" --version)"
copyright="$scratch/root/usr/share/doc/td0/copyright"
grep -q '^License: Expat$' "$copyright" || fail "the package's copyright file names no licence: $(cat "$copyright")"
cmp -s LICENSE "$scratch/root/usr/share/doc/td0/LICENSE" || fail "the package lacks LICENSE"
page="$scratch/root/usr/share/man/man1/td0.1.gz"
man -l "$page" 2>&1 | grep -q "td0 convert" || fail "the package's td0(1) does not read: $(man -l "$page" 2>&1 | head -5)"
[ -f "$scratch/root/usr/share/bash-completion/completions/td0" ] || fail "the package lacks the bash completion"
for script in postinst postrm; do
  if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx "./$script"; then fail "the package has a $script"; fi
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./triggers | grep -qx "activate-noawait ldconfig" || fail "the package has no ldconfig trigger"
if ldd "$td0" | grep -q 'not found'; then
  fail "the packaged td0 misses libraries: $(ldd "$td0")"
fi
info=$("$td0" info examples/sample_compressed.td0) || fail "the packaged td0 info failed: $info"
for want in "compression   LZSS-Huffman" "version       2.1"; do
  [[ "$info" == *"$want"* ]] || fail "td0 info does not say '$want':"$'\n'"$info"
done
echo "td0 info examples/sample_compressed.td0: $(grep -c . <<<"$info") lines, LZSS-Huffman, 2.1"
cmake -DPREFIX="$scratch/root/usr" -DSYSROOT="$scratch/root" -DSOURCE_DIR="$root" -DWORK="$scratch/consumer" \
      -DCXX="$(command -v c++)" -DCC="$(command -v cc)" -DGENERATOR=Ninja -DMAKE_PROGRAM="$(command -v ninja)" \
      -DPKG_CONFIG="$(command -v pkg-config)" -DVERSION="$version" -P tests/consumer/consumer_test.cmake

echo "== package test: $zip"
mkdir "$scratch/zip"
(cd "$scratch/zip" && cmake -E tar xf "$root/$zip")
listing=$(cd "$scratch/zip" && find . -type f | sort)
want=$(printf "./td0-$version-win32/%s\n" CHANGELOG.md LICENSE README-plugin.txt libteledisk.dll.a td0.exe td0_plugin.h teledisk.dll)
[ "$listing" = "$want" ] || fail "the zip holds"$'\n'"$listing"$'\n'"want"$'\n'"$want"
dll="$scratch/zip/td0-$version-win32/teledisk.dll"
cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL="$dll" -P tests/wine/check_dll_tables.cmake
cmake -DWINDRES=i686-w64-mingw32-windres -DDLL="$dll" -DVERSION="$version" -P tests/wine/check_dll_version.cmake
# The host runs from a folder of its own, so that only the zip's DLL is there to load.
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target td0_wine_host >/dev/null
mkdir "$scratch/host"
cp build/win32/bin/td0_wine_host.exe "$scratch/host/"
export WINEPREFIX="$root/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [ ! -f "$WINEPREFIX/system.reg" ] && ! log=$(wineboot -i 2>&1); then
  fail "wineboot: $log"
fi
wine "$scratch/host/td0_wine_host.exe" "Z:$dll" || fail "the Wine host failed on the zip's DLL"
# td0.exe from the zip, as a user runs it: alone in its folder, on the
# compressed sample, and needing nothing but the system's DLLs.
exe="$scratch/zip/td0-$version-win32/td0.exe"
cmake -DOBJDUMP=i686-w64-mingw32-objdump -DEXE="$exe" -P tests/wine/check_exe_imports.cmake
said=$(wine "$exe" --version) || fail "td0.exe --version failed: $said"
[[ "$said" == "td0 $version"* ]] || fail "td0.exe --version says: $said"
cp examples/sample_compressed.td0 "$scratch/zip/"
said=$(cd "$scratch/zip" && wine "$exe" info sample_compressed.td0) || fail "td0.exe info failed: $said"
[[ "$said" == *"compression   LZSS-Huffman, 404 bytes expanded to 6792"* ]] || fail "td0.exe info says: $said"
echo "td0.exe from the zip: --version and info sample_compressed.td0 ($(grep -c . <<<"$said") lines) under Wine"
# The smallest host of docs/plugin.md, built from the zip's header and
# import library only, loads the sample and saves it back.
mkdir "$scratch/docs_host"
sed -n '/^```c$/,/^```$/p' docs/plugin.md | sed '1d;$d' >"$scratch/docs_host/host.c"
unpacked="$scratch/zip/td0-$version-win32"
i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -I"$unpacked" -o "$scratch/docs_host/host.exe" \
  "$scratch/docs_host/host.c" "$unpacked/libteledisk.dll.a" || fail "the host of docs/plugin.md does not build"
cp "$dll" examples/sample.td0 "$scratch/docs_host/"
said=$(cd "$scratch/docs_host" && wine host.exe sample.td0 copy.td0) || fail "the host of docs/plugin.md failed: $said"
[[ "$said" == "sample.td0 as *.TD0: chunk DISK, "*" bytes"* ]] || fail "the host of docs/plugin.md says: $said"
"$td0" check "$scratch/docs_host/copy.td0" >/dev/null || fail "the host of docs/plugin.md saved an image that does not check"
echo "the host of docs/plugin.md: $said"

echo "== package test: $web_zip"
listing=$(cmake -E tar tf "$web_zip" | sort)
want=$(printf "td0-$version-web/%s\n" "" LICENSE index.html td0-page.css td0-page.js td0.js td0.wasm)
[ "$listing" = "$want" ] || fail "the web zip holds"$'\n'"$listing"$'\n'"want"$'\n'"$want"
mkdir "$scratch/web" && (cd "$scratch/web" && cmake -E tar xf "$root/$web_zip")
echo "$web_zip: the page, td0.js, td0.wasm ($(gzip -9 -c "$scratch/web/td0-$version-web/td0.wasm" | wc -c) bytes gzipped) and LICENSE"

echo "== package test: $tarball"
files=$(tar -tzf "$tarball")
for want in CMakeLists.txt CHANGELOG.md LICENSE include/td0_plugin.h examples/sample.td0 scripts/package; do
  grep -qx "td0-$version/$want" <<<"$files" || fail "$tarball lacks td0-$version/$want"
done
if grep -E "^td0-$version/(build|dist)/" <<<"$files" | head -1 | grep -q .; then
  fail "$tarball holds build output"
fi
tar -xzf "$tarball" -C "$scratch" "td0-$version/CMakeLists.txt"
grep -q "^project(td0 VERSION $version " "$scratch/td0-$version/CMakeLists.txt" ||
  fail "$tarball is not of version $version"
echo "$(wc -l <<<"$files") entries under td0-$version/"

echo "package test passed: scripts/package $((packaged - started)) s, the checks $((SECONDS - packaged)) s"
