# The memory benchmark, sourced by scripts/bench: the peak resident set of
# whole td0 processes (/usr/bin/time -v, "Maximum resident set size")
# against the file they read. A plain image of 60 MiB of random 8 KiB
# sectors (all raw blocks): convert, extract and check at most 1.5 times the
# file and 8 MiB; a compressed image (text sectors, compressed by td0):
# convert and extract at most the file, its body expanded and 8 MiB, and
# its plain twin's convert --compress 1.5 times the file and 8 MiB; the
# largest real image, convert plain and compressed, at most 1.5 times the
# file and 8 MiB. Prints one line per measure like the others and returns
# non-zero when a target is missed.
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
  local raw="$dir/random.img" plain="$dir/random.td0" size
  head -c $((240 * 2 * 16 * 8192)) /dev/urandom >"$raw"
  "$td0" convert --force --geometry 240:2:16:8192 "$raw" "$plain" >/dev/null 2>&1
  rm -f "$raw"
  size=$(stat -c %s "$plain")
  local bound=$((size * 3 / 2 + 8 * 1048576))
  check "random 60 MiB: convert" "$(peak "$td0" convert --force "$plain" "$dir/out.td0")" "$size" "$bound" \
    "<= 1.5 x the file + 8 MiB"
  rm -f "$dir/out.td0"
  check "random 60 MiB: extract" "$(peak "$td0" extract --force "$plain" "$dir/out.img")" "$size" "$bound" \
    "<= 1.5 x the file + 8 MiB"
  rm -f "$dir/out.img"
  check "random 60 MiB: check" "$(peak "$td0" check "$plain")" "$size" "$bound" "<= 1.5 x the file + 8 MiB"
  rm -f "$plain"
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
