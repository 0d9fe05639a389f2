# The memory benchmark, sourced by scripts/bench: the peak resident set of
# whole td0 processes (/usr/bin/time -v, "Maximum resident set size")
# against the file they read. A plain image of 60 MiB of random 8 KiB
# sectors (all raw blocks): convert (from the file, from a pipe and to a
# pipe), extract (to a file and to a pipe), check and map at most 1.5 times
# the file and 8 MiB; a compressed image (text sectors, compressed by td0):
# convert and extract at most the file, its body expanded and 8 MiB, and
# its plain twin's convert --compress 1.5 times the file and 8 MiB; the
# largest real image, convert plain and compressed, at most 1.5 times the
# file and 8 MiB. Each other format, written from a plain image as large as
# it takes (ImageDisk the 60 MiB one; DSK, HFE and TRD their largest
# geometry; SCL and TRD a TR-DOS disk its files fill) and read back, and
# the raw image read: at most 1.5 times the file read and 8 MiB. Prints one line
# per measure like the others and returns non-zero when a target is missed.
memory_bench() {
  local td0=build/bench/tools/td0 dir=build/bench/memory status=0
  if [ ! -x /usr/bin/time ]; then
    echo "      memory: /usr/bin/time is not installed; left out"
    return 0
  fi
  rm -rf "$dir" && mkdir -p "$dir"
  peak() {  # command... -> the peak resident set in bytes, or nothing when it failed
    /usr/bin/time -v -o "$dir/time.txt" "$@" >/dev/null 2>&1 &&
      awk '/Maximum resident set size/ {print $6 * 1024}' "$dir/time.txt"
  }
  check() {  # name peak file_bytes bound target_text
    local ok
    [ -n "$2" ] && awk -v r="$2" -v b="$4" 'BEGIN {exit !(r <= b)}' && ok=1 || ok=0
    printf '%s  memory/%s = %s   [target %s]\n' "$([ "$ok" = 1 ] && echo "ok  " || echo "MISS")" "$1" \
      "$(awk -v r="${2:-0}" -v s="$3" 'BEGIN {printf "%.2f x the file (%.1f MiB for %.1f MiB)", r / s, r / 1048576, s / 1048576}')" "$5"
    [ "$ok" = 1 ] || status=1
  }
  # The file's peak against 1.5 x its size and 8 MiB: name file command...
  within() {
    local name=$1 file=$2 size
    shift 2
    size=$(stat -c %s "$file")
    check "$name" "$(peak "$@")" "$size" "$((size * 3 / 2 + 8 * 1048576))" "<= 1.5 x the file + 8 MiB"
  }
  # A plain image of random sectors in a geometry: geometry file.
  random_plain() {
    head -c $(( $(echo "$1" | tr ':' '*') )) /dev/urandom >"$dir/random_raw.img"
    "$td0" convert --force --geometry "$1" "$dir/random_raw.img" "$2" >/dev/null 2>&1
    rm -f "$dir/random_raw.img"
  }
  # Written as a format and read back: name plain format.
  through() {
    within "$1: convert --to $3" "$2" "$td0" convert --force --allow-lossy --to "$3" "$2" "$dir/through.$3"
    within "$1: $3 -> td0" "$dir/through.$3" "$td0" convert --force --allow-lossy "$dir/through.$3" "$dir/back.td0"
    rm -f "$dir/through.$3" "$dir/back.td0"
  }
  local raw="$dir/random.img" plain="$dir/random.td0" size
  head -c $((240 * 2 * 16 * 8192)) /dev/urandom >"$raw"
  "$td0" convert --force --geometry 240:2:16:8192 "$raw" "$plain" >/dev/null 2>&1
  within "random 60 MiB: raw -> td0" "$raw" "$td0" convert --force --geometry 240:2:16:8192 "$raw" "$dir/out.td0"
  rm -f "$raw" "$dir/out.td0"
  size=$(stat -c %s "$plain")
  local bound=$((size * 3 / 2 + 8 * 1048576))
  check "random 60 MiB: convert" "$(peak "$td0" convert --force "$plain" "$dir/out.td0")" "$size" "$bound" \
    "<= 1.5 x the file + 8 MiB"
  rm -f "$dir/out.td0"
  check "random 60 MiB: extract" "$(peak "$td0" extract --force "$plain" "$dir/out.img")" "$size" "$bound" \
    "<= 1.5 x the file + 8 MiB"
  rm -f "$dir/out.img"
  check "random 60 MiB: check" "$(peak "$td0" check "$plain")" "$size" "$bound" "<= 1.5 x the file + 8 MiB"
  check "random 60 MiB: map" "$(peak "$td0" map "$plain")" "$size" "$bound" "<= 1.5 x the file + 8 MiB"
  # From a pipe the size is not known beforehand: read in pieces.
  check "random 60 MiB: convert from a pipe" \
    "$(peak sh -c 'cat "$1" | "$2" convert --force - "$3"' sh "$plain" "$td0" "$dir/out.td0")" "$size" "$bound" \
    "<= 1.5 x the file + 8 MiB"
  rm -f "$dir/out.td0"
  # To a pipe (standard output) the bytes go out as they are made.
  check "random 60 MiB: convert to a pipe" \
    "$(peak bash -c 'set -o pipefail; "$2" convert "$1" - | cat >/dev/null' sh "$plain" "$td0")" "$size" "$bound" \
    "<= 1.5 x the file + 8 MiB"
  check "random 60 MiB: extract to a pipe" \
    "$(peak bash -c 'set -o pipefail; "$2" extract "$1" - | cat >/dev/null' sh "$plain" "$td0")" "$size" "$bound" \
    "<= 1.5 x the file + 8 MiB"
  through "random 60 MiB" "$plain" imd
  rm -f "$plain"
  # The largest of each: DSK 204 tracks of 254 units, HFE 255 cylinders of
  # tracks that fit 32767 bytes of cells, TRD 255 cylinders.
  random_plain 102:2:15:4096 "$plain" && through "random 12 MiB" "$plain" dsk
  random_plain 255:2:7:2048 "$plain" && through "random 7 MiB" "$plain" hfe
  # (A TRD past 80 cylinders has no disk type to be told by: not read back.)
  random_plain 255:2:16:256 "$plain" &&
    within "random 2 MiB: convert --to trd" "$plain" "$td0" convert --force --to trd "$plain" "$dir/through.trd"
  rm -f "$dir/through.trd"
  # A TR-DOS disk of 80 cylinders, 2 sides, 10 files of 254 sectors and one of 4 filling it.
  local trdos="$dir/files.trd" n=16 i s
  put() { printf "$2" | dd of="$1" bs=1 seek=$(($3)) conv=notrunc status=none; }
  hex() { printf '\\x%02x' "$1"; }
  head -c 655360 /dev/urandom >"$trdos"
  dd if=/dev/zero of="$trdos" bs=4096 count=1 conv=notrunc status=none
  for i in 0 1 2 3 4 5 6 7 8 9 10; do
    s=254
    [ "$i" = 10 ] && s=4
    put "$trdos" "FILE$(printf %04d "$i")C\\x00\\x80\\x00\\xfe$(hex "$s")$(hex $((n % 16)))$(hex $((n / 16)))" $((i * 16))
    n=$((n + s))
  done
  put "$trdos" "$(hex $((n % 16)))$(hex $((n / 16)))\\x16\\x0b\\x00\\x00\\x10" 0x8e1
  "$td0" convert --force "$trdos" "$plain" >/dev/null 2>&1 && through "TR-DOS files" "$plain" scl &&
    through "TR-DOS files" "$plain" trd
  rm -f "$plain" "$trdos"
  # Text compresses: about 6 MiB of it, as 36 sectors of 512 bytes a track.
  local text="$dir/text.img" twin="$dir/text.td0" packed="$dir/text_c.td0" expanded
  head -c $((5 * 1048576)) /dev/urandom | base64 -w 0 | head -c $((170 * 2 * 36 * 512)) >"$text"
  "$td0" convert --force --geometry 170:2:36:512 "$text" "$twin" >/dev/null 2>&1
  "$td0" convert --force --compress "$twin" "$packed" >/dev/null 2>&1
  size=$(stat -c %s "$twin")
  check "text, plain: convert --compress" "$(peak "$td0" convert --force --compress "$twin" "$dir/out.td0")" \
    "$size" "$((size * 3 / 2 + 8 * 1048576))" "<= 1.5 x the file + 8 MiB"
  size=$(stat -c %s "$packed")
  expanded=$(( $(stat -c %s "$twin") - 12 ))
  bound=$((size + expanded + 8 * 1048576))
  check "text, compressed: convert" "$(peak "$td0" convert --force "$packed" "$dir/out.td0")" "$size" "$bound" \
    "<= the file + its body expanded + 8 MiB"
  check "text, compressed: extract" "$(peak "$td0" extract --force "$packed" "$dir/out.img")" "$size" "$bound" \
    "<= the file + its body expanded + 8 MiB"
  local f=../shared/fixtures/td0/cobra_devil.td0
  if [ -f "$f" ]; then
    size=$(stat -c %s "$f")
    bound=$((size * 3 / 2 + 8 * 1048576))
    check "cobra_devil: convert" "$(peak "$td0" convert --force "$f" "$dir/out.td0")" "$size" "$bound" \
      "<= 1.5 x the file + 8 MiB"
    check "cobra_devil: convert --compress" "$(peak "$td0" convert --force --compress "$f" "$dir/out.td0")" \
      "$size" "$bound" "<= 1.5 x the file + 8 MiB"
  fi
  rm -rf "$dir"
  return "$status"
}
