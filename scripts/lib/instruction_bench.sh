# The instruction-count benchmark, sourced by scripts/bench: whole td0
# processes under callgrind (instruction counts do not depend on the load of
# a shared machine), and their peak memory. Per image: the block planner's
# instructions per sector byte (EncodeDataBlock, inclusive), and convert
# plain -> plain against extract of the same image; for an image whose plain
# form is over what a compressed load expands, convert --compress (refused)
# against extract, and the peak memory of a plain convert against the file.
# Prints one line per measure like the others and returns non-zero when a
# target is missed.
instruction_bench() {
  local td0=build/bench/tools/td0 dir=build/bench/instructions status=0 f b
  if ! command -v valgrind >/dev/null || ! command -v callgrind_annotate >/dev/null; then
    echo "      instructions: valgrind is not installed; left out"
    return 0
  fi
  rm -rf "$dir" && mkdir -p "$dir"
  instructions() {  # command... -> the instructions the process ran
    valgrind --tool=callgrind --callgrind-out-file="$dir/cg.out" "$@" 2>&1 >/dev/null |
      awk '/Collected :/ {print $4}'
  }
  line() {  # ok name value target
    printf '%s  %s = %s   [target %s]\n' "$([ "$1" = 1 ] && echo "ok  " || echo "MISS")" "$2" "$3" "$4"
    [ "$1" = 1 ] || status=1
  }
  local images=(examples/*.td0)
  [ -d ../shared/fixtures/td0 ] && images=(../shared/fixtures/td0/{cobra_devil,hp4952_x25,otrona_sys,ff_transyl}.td0)
  for f in "${images[@]}"; do
    [ -f "$f" ] || continue
    b=$(basename "$f" .td0)
    local bytes convert extract planner
    bytes=$("$td0" info "$f" | grep -o '[0-9]* data bytes' | awk '{print $1}')
    convert=$(instructions "$td0" convert --force "$f" "$dir/$b.td0")
    planner=$(callgrind_annotate --inclusive=yes "$dir/cg.out" 2>/dev/null |
      awk '/EncodeDataBlock/ {gsub(",", "", $1); print $1; exit}')
    extract=$(instructions "$td0" extract --force --fill 0xE5 "$f" "$dir/$b.img")
    awk -v p="${planner:-0}" -v n="$bytes" 'BEGIN {exit !(p / n <= 5)}' && ok=1 || ok=0
    line "$ok" "instructions/$b: planner per sector byte" \
      "$(awk -v p="${planner:-0}" -v n="$bytes" 'BEGIN {printf "%.2f (%d over %d bytes)", p / n, p, n}')" "<= 5"
    awk -v c="$convert" -v e="$extract" 'BEGIN {exit !(c / e <= 1.5)}' && ok=1 || ok=0
    line "$ok" "instructions/$b: convert / extract" \
      "$(awk -v c="$convert" -v e="$extract" 'BEGIN {printf "%.2f (%.1f M and %.1f M)", c / e, c / 1e6, e / 1e6}')" "<= 1.5"
  done

  # 20 MiB of random 8 KiB sectors: raw blocks, over the 16 MiB a load expands.
  local raw="$dir/random.img" plain="$dir/random.td0" refused extract rss size
  head -c $((160 * 2 * 8 * 8192)) /dev/urandom >"$raw"
  "$td0" convert --force --geometry 160:2:8:8192 "$raw" "$plain" >/dev/null 2>&1
  rm -f "$raw"
  refused=$(instructions "$td0" convert --force --compress "$plain" "$dir/random_c.td0")
  extract=$(instructions "$td0" extract --force "$plain" "$dir/random.img")
  # Planned and compressed it would be some hundred times extract.
  awk -v c="$refused" -v e="$extract" 'BEGIN {exit !(c / e <= 2)}' && ok=1 || ok=0
  line "$ok" "instructions/random 20 MiB: convert --compress (refused) / extract" \
    "$(awk -v c="$refused" -v e="$extract" 'BEGIN {printf "%.2f (%.1f M and %.1f M)", c / e, c / 1e6, e / 1e6}')" \
    "<= 2 (refused before planning)"
  size=$(stat -c %s "$plain")
  rss=""
  if /usr/bin/time -v -o "$dir/time.txt" "$td0" convert --force "$plain" "$dir/random2.td0" >/dev/null 2>&1; then
    rss=$(awk '/Maximum resident set size/ {print $6}' "$dir/time.txt")
  fi
  if [ -n "$rss" ]; then
    awk -v r="$rss" -v s="$size" 'BEGIN {exit !(r * 1024 <= 1.5 * s + 8 * 1048576)}' && ok=1 || ok=0
    line "$ok" "memory/random 20 MiB: peak of convert / file" \
      "$(awk -v r="$rss" -v s="$size" 'BEGIN {printf "%.2f (%.1f MiB for %.1f MiB)", r * 1024 / s, r / 1024, s / 1048576}')" \
      "<= 1.5 x the file + 8 MiB"
  fi
  rm -rf "$dir"
  return "$status"
}
