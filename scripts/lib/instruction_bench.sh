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
  # The LZSS-Huffman expansion and encoder, by difference: a compressed image
  # less its plain twin (written by td0 convert), over the expanded bytes.
  # MAME's floptool is measured the same way (flopconvert to its own format),
  # as it cannot be linked; the encoder's figure before this work is stated
  # beside its target (1.3 times fewer).
  if [ -d ../shared/fixtures/td0 ]; then
    local -A encoder_before=([otrona_sys]=269 [otrona_util]=273 [ff_transyl]=320 [td215_adv]=201)
    for b in otrona_sys otrona_util ff_transyl td215_adv; do
      f=../shared/fixtures/td0/$b.td0
      [ -f "$f" ] || continue
      local twin="$dir/${b}_plain.td0" expanded ours ours_plain ft ft_plain enc enc_plain
      "$td0" convert --force "$f" "$twin" >/dev/null 2>&1
      expanded=$(( $(stat -c %s "$twin") - 12 ))
      ours=$(instructions "$td0" extract --force --fill 0xE5 "$f" "$dir/x.img")
      ours_plain=$(instructions "$td0" extract --force --fill 0xE5 "$twin" "$dir/x.img")
      enc=$(instructions "$td0" convert --force --compress "$twin" "$dir/x.td0")
      enc_plain=$(instructions "$td0" convert --force "$twin" "$dir/x.td0")
      local per enc_per
      per=$(awk -v a="$ours" -v b="$ours_plain" -v n="$expanded" 'BEGIN {printf "%.1f", (a - b) / n}')
      enc_per=$(awk -v a="$enc" -v b="$enc_plain" -v n="$expanded" 'BEGIN {printf "%.1f", (a - b) / n}')
      if command -v floptool >/dev/null; then
        ft=$(instructions floptool flopconvert td0 mfi "$f" "$dir/x.mfi")
        ft_plain=$(instructions floptool flopconvert td0 mfi "$twin" "$dir/x.mfi")
        local ft_per
        ft_per=$(awk -v a="$ft" -v b="$ft_plain" -v n="$expanded" 'BEGIN {printf "%.1f", (a - b) / n}')
        awk -v o="$per" -v p="$ft_per" 'BEGIN {exit !(o * 1.25 <= p)}' && ok=1 || ok=0
        line "$ok" "instructions/$b: expansion per expanded byte, ours / floptool's" \
          "$per / $ft_per = $(awk -v o="$per" -v p="$ft_per" 'BEGIN {printf "%.2f", o / p}')" "<= 0.80 (1.25 x fewer)"
      fi
      awk -v e="$enc_per" -v was="${encoder_before[$b]}" 'BEGIN {exit !(e * 1.3 <= was)}' && ok=1 || ok=0
      line "$ok" "instructions/$b: encoder per input byte (encoder / decoder)" \
        "$enc_per ($(awk -v e="$enc_per" -v d="$per" 'BEGIN {printf "%.2f", e / d}') x the expansion)" \
        "<= $(awk -v was="${encoder_before[$b]}" 'BEGIN {printf "%.0f", was / 1.3}') (1.3 x under ${encoder_before[$b]})"
    done
  fi
  rm -rf "$dir"
  return "$status"
}
