# The batch benchmark, sourced by scripts/bench: td0 convert over one batch of
# at least 200 images with one worker and with one per hardware thread, best
# of three runs each, and the speed-up between them. Target: at least 0.7
# times the cores, counting up to 8. Prints one line like the others and
# returns non-zero when the target is missed.
batch_bench() {
  local td0=build/bench/tools/td0 dir=build/bench/batch cores images=0 copy f best_1 best_n
  cores=$(nproc)
  rm -rf "$dir" && mkdir -p "$dir/in" "$dir/out"
  # Copies of the real images where they are, the bundled samples and the
  # images the command-line tests make, until the batch holds 200 or more.
  local sources=(examples/*.td0 build/bench/tests/cli_images/*.td0)
  [ -d ../shared/fixtures/td0 ] && sources+=(../shared/fixtures/td0/*.td0)
  for copy in $(seq 1 200); do
    for f in "${sources[@]}"; do
      [ -f "$f" ] || continue
      cp "$f" "$dir/in/$copy-$(basename "$f")"
      images=$((images + 1))
    done
    [ "$images" -ge 200 ] && break
  done
  run_batch() {  # workers -> nanoseconds of the best of three runs
    local best=0 start took i
    for i in 1 2 3; do
      start=$(date +%s%N)
      "$td0" convert --force -j "$1" "$dir"/in/*.td0 "$dir/out" >/dev/null 2>&1 || true
      took=$(( $(date +%s%N) - start ))
      if [ "$best" -eq 0 ] || [ "$took" -lt "$best" ]; then best=$took; fi
    done
    echo "$best"
  }
  best_1=$(run_batch 1)
  best_n=$(run_batch "$cores")
  local counted=$(( cores < 8 ? cores : 8 ))
  awk -v one="$best_1" -v all="$best_n" -v cores="$cores" -v counted="$counted" -v images="$images" 'BEGIN {
    speedup = one / all; target = 0.7 * counted
    printf "%s  batch/convert: -j 1 / -j %d = %.2f (%.0f ms and %.0f ms for %d images)   [target >= %.1f]\n",
           (speedup >= target ? "ok   " : "MISS "), cores, speedup, one / 1e6, all / 1e6, images, target
    exit (speedup >= target ? 0 : 1)
  }'
}
