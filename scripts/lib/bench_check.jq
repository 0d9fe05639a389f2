# Reads Google Benchmark's JSON (run with repetitions) and prints the ratios
# between benchmarks of the same run, median against median, with each
# target met or missed. The last line is "targets: N met, M missed".
def med: [.benchmarks[] | select(.run_type == "aggregate" and .aggregate_name == "median")]
         | map({key: .run_name, value: .}) | from_entries;
def r2: (. * 100 | round) / 100;
def r3: (. * 1000 | round) / 1000;
def line(name; value; want; ok): {name: name, value: value, want: want, ok: ok};
def ceil_log2: if . <= 1 then 0 else ((. | log2) | ceil) end;
# Bytes (the input) per second of a benchmark's median time, in GB/s.
def gbs(b): (. / (b.real_time * ({"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[b.time_unit])) / 1e9 * 10 | round) / 10;

# A compressed load is its expansion: against libdsk's, three quarters of the
# ratio measured before the adaptive tree was worked on (0.60, 0.58, 0.55 and
# 0.36); the other images' ratios are stated.
def load_target: {"otrona_sys": 0.45, "otrona_util": 0.43, "ff_transyl": 0.41, "td215_adv": 0.27}[.];

med as $m
| ( [ ($m | keys[] | select(startswith("load/")) | ltrimstr("load/")) as $img
    | $m["load/" + $img] as $ours
    | ($img | load_target) as $want
    # The target is on the two loads timed in turn (paired_load), which the
    # VM's drift moves by a percent or two; the medians of their own runs,
    # a minute apart, moved by a tenth and more, and are stated.
    | ( if ($m["paired_load/" + $img] // null) == null then
          line("load/\($img): ours / libdsk"; "libdsk cannot open it"; "stated"; null)
        else
          $m["paired_load/" + $img].ours_per_libdsk as $q
          | line("load/\($img): ours / libdsk, timed in turn"; ($q | r3 | tostring) + " (\(1 / $q | r2)x faster)";
                 (if $want == null then "stated" else "<= \($want)" end);
                 (if $want == null then null else $q <= $want end))
        end ),
      ( if ($m["libdsk/" + $img] // null) == null then empty
        else
          ($ours.real_time / $m["libdsk/" + $img].real_time) as $q
          | line("load/\($img): ours / libdsk, medians of their own runs"; $q | r2 | tostring; "stated"; null)
        end ),
      ( (($ours.expanded_bytes | ceil_log2) + 3) as $bound
        | line("load/\($img): allocations"; "\($ours.allocations) for \($ours.sectors) sectors";
               "<= \($bound) (the buffers' growth)"; $ours.allocations <= $bound) ),
      line("load/\($img): peak bytes"; "\($ours.peak_bytes) = \(($ours.peak_bytes / ($ours.expanded_bytes + $ours.blob_bytes)) | r2) x (expanded \($ours.expanded_bytes) + blob \($ours.blob_bytes)), tables \($ours.tables_bytes), host \($ours.image_bytes)";
           "stated"; null) ]
  # Plain load and save: the memcpy between cached buffers is stated (it runs
  # from L2 for images under 1 MiB, so its ratio follows the image's size);
  # the target is on the copy into a cold destination of the output's size.
  + [ ($m | keys[] | select(startswith("plain_load/")) | ltrimstr("plain_load/")) as $img
    | $m["plain_load/" + $img] as $ours
    | $m["coldcopy_load/" + $img] as $cold
    | ($ours.real_time / $m["memcpy_load/" + $img].real_time) as $q
    | ($ours.real_time / $cold.real_time) as $c
    | line("plain_load/\($img): ours / memcpy of the larger of image and blob"; ($q | r2 | tostring) + " (blob \($ours.blob_bytes / $ours.image_bytes | r2) x the image)"; "stated"; null),
      line("plain_load/\($img): ours / memcpy of the blob into a cold destination"; $c | r2 | tostring; "<= 3"; $c <= 3),
      line("plain_load/\($img): throughput"; "\($ours.image_bytes | gbs($ours)) GB/s of image read, \($ours.blob_bytes | gbs($ours)) GB/s of blob written (cold copy \($cold.copied_bytes | gbs($cold)) GB/s)"; "stated"; null),
      line("plain_load/\($img): allocations"; "\($ours.allocations) for \($ours.sectors) sectors"; "<= 3"; $ours.allocations <= 3) ]
  + [ ($m | keys[] | select(startswith("save/")) | ltrimstr("save/")) as $img
    | $m["save/" + $img] as $ours
    | $m["coldcopy_save/" + $img] as $cold
    | ($ours.real_time / $m["memcpy_save/" + $img].real_time) as $q
    | ($ours.real_time / $cold.real_time) as $c
    | line("save/\($img): ours / memcpy of the image written"; $q | r2 | tostring; "stated"; null),
      line("save/\($img): ours / memcpy of the image written into a cold destination"; $c | r2 | tostring; "<= 3"; $c <= 3),
      line("save/\($img): throughput"; "\($ours.saved_bytes | gbs($ours)) GB/s written (cold copy \($cold.copied_bytes | gbs($cold)) GB/s)"; "stated"; null),
      line("save/\($img): allocations"; $ours.allocations | tostring; "<= 8, none per record"; $ours.allocations <= 8) ]
  + [ ($m | keys[] | select(startswith("expand/"))) as $name
    | $m[$name] as $e
    | line("\($name): output bytes/s"; "\($e.bytes_per_second / 1e6 | r2) MB/s"; "stated"; null),
      line("\($name): allocations per expansion"; $e.allocations | tostring;
           if $name == "expand/lzw" then "<= 1 (its code table)" else "0" end;
           $e.allocations <= (if $name == "expand/lzw" then 1 else 0 end)) ]
  + [ ($m | keys[] | select(startswith("compress/")) | ltrimstr("compress/")) as $img
    | $m["compress/" + $img] as $c
    | line("compress/\($img): encoder input bytes/s";
           "\($c.bytes_per_second / 1e6 | r2) MB/s (\($c.input_bytes) bytes to \($c.output_bytes), \($c.ratio | r2):1)";
           ">= 20 MB/s"; $c.bytes_per_second >= 20e6),
      ( ($m["decompress/" + $img] // null) as $d
        | if $d == null then empty else
            line("compress/\($img): encoder / decoder of its stream";
                 "\($c.bytes_per_second / $d.bytes_per_second | r2) (decoder \($d.bytes_per_second / 1e6 | r2) MB/s)";
                 "stated"; null)
          end ),
      line("compress/\($img): allocations per compression"; $c.allocations | tostring; "0"; $c.allocations == 0) ]
  # Every format's reader over one disk, beside the Teledisk reader; and the
  # floppy against its first 20 cylinders: the time per byte of file stays
  # (a quarter of the file may run from a nearer cache, and the machine is
  # shared; a read growing with the square of the file would take four
  # times as long a byte).
  + [ ($m | keys[] | select(startswith("read/"))) as $name
    | $m[$name] as $r
    | ($name | ltrimstr("read/") | split("/")) as [$format, $img]
    | ($m["read/td0/" + $img] // null) as $td0
    | line("\($name): file bytes/s";
           "\($r.bytes_per_second / 1e6 | r2) MB/s (\($r.file_bytes) bytes, \($r.data_bytes) of sector data)" +
           (if $format == "td0" or $td0 == null then "" else "; Teledisk's \($td0.bytes_per_second / 1e6 | r2) MB/s" end);
           "stated"; null) ]
  + [ ($m | keys[] | select(startswith("read/") and endswith("/floppy_quarter"))
       | ltrimstr("read/") | rtrimstr("/floppy_quarter")) as $format
    | ($m["read/\($format)/floppy"] // null) as $whole
    | select($whole != null)
    | $m["read/\($format)/floppy_quarter"] as $part
    | (($whole.real_time / $whole.file_bytes) / ($part.real_time / $part.file_bytes)) as $q
    | line("read/\($format): time per byte, floppy / its first 20 cylinders";
           "\($q | r2) (\($whole.file_bytes / $part.file_bytes | r2) x the bytes)";
           "<= 3 (linear)"; $q <= 3) ] )
| (.[] | "\(if .ok == null then "    " elif .ok then "ok  " else "MISS" end)  \(.name) = \(.value)   [target \(.want)]"),
  "targets: \(map(select(.ok == true)) | length) met, \(map(select(.ok == false)) | length) missed"
