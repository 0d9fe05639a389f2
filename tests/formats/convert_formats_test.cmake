# td0 convert between formats: the output's format from --to or OUT's
# extension, the input's from its content, what a format cannot carry as
# warnings and --strict, raw images as extract writes them, directories,
# usage errors and bad ImageDisk input.
# Run as: cmake -DTD0=<td0> -DIMAGES=<dir of make_cli_images> -DSAMPLE=<examples/sample.td0>
#               -DWORK=<scratch dir> -P convert_formats_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/../tools/td0_test.cmake)

# The file's first bytes are `text` (no zero bytes in it), compared in hex.
function(expect_start path text)
  string(LENGTH "${text}" length)
  string(HEX "${text}" want)
  file(READ ${path} head LIMIT ${length} HEX)
  if(NOT head STREQUAL want)
    fail("${path} starts ${head}, want ${want} (\"${text}\")")
  endif()
endfunction()

# The bytes at `offset` are `text`.
function(expect_at path offset text)
  string(LENGTH "${text}" length)
  string(HEX "${text}" want)
  file(READ ${path} got OFFSET ${offset} LIMIT ${length} HEX)
  if(NOT got STREQUAL want)
    fail("${path} holds ${got} at ${offset}, want ${want}")
  endif()
endfunction()

# The file starts "IMD 1.18: " and a date, DD/MM/YYYY HH:MM:SS.
function(expect_dated path)
  file(READ ${path} head LIMIT 64)
  string(SUBSTRING "${head}" 0 29 head)
  if(NOT head MATCHES "^IMD 1[.]18: [0-3][0-9]/[01][0-9]/[0-9][0-9][0-9][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]$")
    fail("${path} starts \"${head}\"")
  endif()
endfunction()

function(expect_absent path)
  if(EXISTS ${path})
    fail("${path} was written")
  endif()
endfunction()

string(ASCII 26 eof)

# --- the format by extension (any case) or --to (any case); the input by content
td0(convert ${SAMPLE} ${WORK}/sample.imd)
expect_rc(0)
expect_in(out "sample.imd: 4 tracks, 36 sectors, " " bytes (ImageDisk)\n")
expect_start(${WORK}/sample.imd "IMD 1.18: 01/01/2000 12:00:00\r\ntd0 sample disk\r\nmade by make_examples${eof}")
td0(convert ${WORK}/sample.imd ${WORK}/back.td0)
expect_rc(0)
expect_in(out "back.td0: 4 tracks, 36 sectors, ")
expect_start(${WORK}/back.td0 "TD")
td0(check ${WORK}/back.td0)
expect_rc(0)
# Dated by its comment, the disk gives the same ImageDisk file again.
td0(convert ${WORK}/back.td0 ${WORK}/again.imd)
expect_rc(0)
expect_same_bytes(${WORK}/sample.imd ${WORK}/again.imd)
file(COPY_FILE ${WORK}/sample.imd ${WORK}/named.td0)
td0(convert --to Td0 ${WORK}/named.td0 ${WORK}/from_named.out)
expect_rc(0)
expect_same_bytes(${WORK}/back.td0 ${WORK}/from_named.out)
td0(convert --to IMD ${SAMPLE} ${WORK}/sample.out)
expect_rc(0)
expect_same_bytes(${WORK}/sample.imd ${WORK}/sample.out)
td0(convert ${SAMPLE} ${WORK}/UPPER.IMD)
expect_rc(0)
expect_same_bytes(${WORK}/sample.imd ${WORK}/UPPER.IMD)
# A name of no format td0 writes is refused with the ones it knows, not written as some format.
foreach(name sample.st sample.bin sample)
  td0(convert ${SAMPLE} ${WORK}/${name})
  expect_rc(2)
  expect_in(err "td0: convert: ${WORK}/${name} has no extension td0 writes (.td0, .imd, .dsk, .hfe, .img, .ima, .trd, "
            ".scl); give --to FORMAT (td0, imd, dsk, hfe, raw, trd, scl)")
  expect_absent(${WORK}/${name})
endforeach()
td0(convert --to td0 ${SAMPLE} ${WORK}/sample.bin)
expect_rc(0)
expect_start(${WORK}/sample.bin "TD")
td0(convert --to imd ${SAMPLE} ${WORK}/sample.img)
expect_rc(0)
expect_same_bytes(${WORK}/sample.imd ${WORK}/sample.img)
execute_process(COMMAND ${TD0} convert --to imd - - INPUT_FILE ${SAMPLE} OUTPUT_FILE ${WORK}/piped.imd
                RESULT_VARIABLE rc ERROR_VARIABLE err)
set(ran "td0 convert --to imd - -")
expect_rc(0)
expect_in(err "- -> -: 4 tracks, 36 sectors, ")
expect_same_bytes(${WORK}/sample.imd ${WORK}/piped.imd)

# --- Extended DSK: by extension or --to; the header fields and comment it has
# no place for are one note, and the result is not lossy
td0(convert ${SAMPLE} ${WORK}/sample.dsk)
expect_rc(0)
expect_start(${WORK}/sample.dsk "EXTENDED CPC DSK File\r\nDisk-Info\r\ntd0")
expect_in(out "sample.dsk: 4 tracks, 36 sectors, " " bytes (Extended DSK)\n")
expect_in(err "sample.td0: note: an Extended DSK has no place for the drive type (2), the stepping (0), "
          "the DOS-allocation flag (off) and the comment; not written\n")
td0(convert --to DSK --no-comment ${SAMPLE} ${WORK}/sample.edsk)
expect_rc(2)
expect_in(err "a comment is written only to formats that have one (td0, imd)")
td0(convert --to DSK ${IMAGES}/regular.td0 ${WORK}/regular.edsk)
expect_rc(0)
expect_in(out "regular.edsk: 4 tracks, 12 sectors, 3328 bytes (Extended DSK)\n")
# --strict refuses the fields dropped too.
td0(convert --strict ${SAMPLE} ${WORK}/strict.dsk)
expect_rc(1)
expect_in(err "an Extended DSK cannot carry all of the disk (the drive type, the stepping, "
          "the DOS-allocation flag and the comment); not written (--strict)")
expect_absent(${WORK}/strict.dsk)
# Read back, the DSK's disk is the sample's but for what it has no place for;
# the header fields it does not record are said, with the values chosen.
td0(convert ${WORK}/sample.dsk ${WORK}/from_dsk.td0)
expect_rc(0)
expect_in(err "sample.dsk: note: an Extended DSK does not record the drive type, the stepping or the "
          "DOS-allocation flag; written as drive type 1")
td0(info ${WORK}/sample.dsk)
expect_rc(0)
expect_in(out "  format        Extended DSK\n" "  drive type    not recorded in an Extended DSK\n"
          "     1 1          9   512 -     1 2 3 4 5 6 7 8 9[no-data]\n")

# --- HFE, for a Gotek: by extension or --to, a directory of them named NAME.hfe
td0(convert ${IMAGES}/regular.td0 ${WORK}/regular.hfe)
expect_rc(0)
expect_start(${WORK}/regular.hfe "HXCPICFE")
expect_in(out "regular.hfe: 4 tracks, 12 sectors, 51200 bytes (HFE)\n")
file(MAKE_DIRECTORY ${WORK}/gotek)
td0(convert --to Hfe ${SAMPLE} ${IMAGES}/comment.td0 ${WORK}/gotek)
expect_rc(1)
expect_in(out "2 images: 1 converted, 1 lossy, 0 damaged, 0 failed")
expect_in(err "sample.td0: note: an HFE has no place for the drive type (2), the stepping (0), "
          "the DOS-allocation flag (off) and the comment; not written\n"
          "comment.td0: warning: cylinder 0 side 0 (single density): sector 5 was skipped (not allocated); an HFE cannot tell")
foreach(name sample.hfe comment.hfe)
  expect_start(${WORK}/gotek/${name} "HXCPICFE")
endforeach()
td0(convert ${WORK}/gotek/sample.hfe ${WORK}/from_hfe.td0)
expect_rc(0)
td0(info ${WORK}/gotek/sample.hfe)
expect_rc(0)
expect_in(out "  format        HFE\n" "     1 1          9   512 -     1 2 3 4 5 6 7 8 9[no-data]\n")

# --- raw: a regular disk as extract writes it; any other refused naming the place
foreach(name regular.img regular.IMA)
  td0(convert ${IMAGES}/regular.td0 ${WORK}/${name})
  expect_rc(0)
  expect_in(out "${name}: 4 tracks, 12 sectors, 1536 bytes (raw)\n")
  expect_same_bytes(${IMAGES}/regular.raw ${WORK}/${name})
endforeach()
td0(convert --to raw ${IMAGES}/regular.td0 ${WORK}/regular.dsk)
expect_rc(0)
expect_same_bytes(${IMAGES}/regular.raw ${WORK}/regular.dsk)
td0(convert ${IMAGES}/irregular.td0 ${WORK}/irregular.img)
expect_rc(1)
expect_in(err "irregular.td0: irregular disk: cylinder 1 side 0: " "; a raw image cannot hold it; td0 extract --fill")
expect_absent(${WORK}/irregular.img)
td0(convert ${SAMPLE} ${WORK}/no_data.img)
expect_rc(1)
expect_in(err "cylinder 1 side 1 sector 9 has no data; a raw image cannot hold it")
expect_absent(${WORK}/no_data.img)

# --- what a format cannot carry: a warning for each place, a lossy result
# (exit status 1, 0 with --allow-lossy); --strict refuses
td0(convert --allow-lossy ${IMAGES}/comment.td0 ${WORK}/comment.imd)
expect_rc(0)
expect_in(err
  "comment.td0: warning: cylinder 0 side 0 (single density): sector 1 is marked as a duplicate; an IMD cannot carry the mark, the sector is kept without it\n"
  "comment.td0: warning: cylinder 0 side 0 (single density): sector 4 has no ID; an IMD cannot carry it, left out\n"
  "comment.td0: warning: cylinder 0 side 0 (single density): sector 5 was skipped (not allocated); an IMD cannot tell that from a sector without data, written as one\n")
expect_in(out "comment.imd: 1 tracks, 5 sectors, " "(ImageDisk), lossy: 3 warnings\n")
td0(convert --strict ${IMAGES}/comment.td0 ${WORK}/strict.imd)
expect_rc(1)
expect_in(err "sector 4 has no ID" "comment.td0: an IMD cannot carry all of the disk (3 warnings, and the drive type, "
          "the stepping and the DOS-allocation flag); not written (--strict)")
expect_absent(${WORK}/strict.imd)
td0(convert --strict ${SAMPLE} ${WORK}/strict.imd)
expect_rc(1)
expect_in(err "sample.td0: an IMD cannot carry all of the disk (the drive type, the stepping and the "
          "DOS-allocation flag); not written (--strict)")
# Read back, the ImageDisk's disk is what the IMD kept: five sectors, the marks it carries.
td0(convert ${WORK}/comment.imd ${WORK}/comment_back.td0)
expect_rc(0)
td0(info ${WORK}/comment_back.td0)
expect_rc(0)
expect_in(out "  0 0 FM       5   128 ok    1 2[crc-error] 3[deleted] 5[no-data] 6[no-data]\n")

# --- into a directory: --to names the extension, td0 by default
file(MAKE_DIRECTORY ${WORK}/to_imd ${WORK}/to_td0 ${WORK}/to_raw ${WORK}/kept)
td0(convert --to imd ${SAMPLE} ${IMAGES}/regular.td0 ${WORK}/to_imd)
expect_rc(0)
expect_in(out "2 images: 2 converted, 0 lossy, 0 damaged, 0 failed")
expect_same_bytes(${WORK}/sample.imd ${WORK}/to_imd/sample.imd)
td0(convert ${WORK}/to_imd/sample.imd ${WORK}/to_imd/regular.imd ${WORK}/to_td0)
expect_rc(0)
expect_same_bytes(${WORK}/back.td0 ${WORK}/to_td0/sample.td0)
td0(convert --to RAW ${IMAGES}/regular.td0 ${WORK}/to_td0/regular.td0 ${WORK}/to_raw)
expect_rc(2)
expect_in(err "would both be written to")
td0(convert --to raw ${IMAGES}/regular.td0 ${WORK}/to_raw)
expect_rc(0)
expect_same_bytes(${IMAGES}/regular.raw ${WORK}/to_raw/regular.img)
# Teledisk images converted to Teledisk keep their names.
file(COPY_FILE ${SAMPLE} ${WORK}/UPPER.TD0)
td0(convert ${WORK}/UPPER.TD0 ${WORK}/kept)
expect_rc(0)
if(NOT EXISTS ${WORK}/kept/UPPER.TD0)
  fail("UPPER.TD0 was not written under its own name")
endif()

# --- comments in an ImageDisk: the options' text, dated as the disk's comment, or none
td0(convert --comment "first\\nsecond" ${SAMPLE} ${WORK}/commented.imd)
expect_rc(0)
expect_dated(${WORK}/commented.imd)
expect_at(${WORK}/commented.imd 29 "\r\nfirst\r\nsecond${eof}")
td0(convert --no-comment ${SAMPLE} ${WORK}/bare.imd)
expect_rc(0)
expect_dated(${WORK}/bare.imd)
expect_at(${WORK}/bare.imd 29 "\r\n${eof}")

# --- reproducible: the same input and options give the same bytes in every
# format, on every run and in every time zone. A date the source does not
# give is SOURCE_DATE_EPOCH's (UTC), else 1980-01-01 00:00:00, never the clock.
file(MAKE_DIRECTORY ${WORK}/again)
foreach(conversion td0 imd dsk hfe raw "td0;--compress" "td0;--comment;new text" "imd;--comment;new text")
  list(POP_FRONT conversion to)
  foreach(run first second)
    td0(convert --force --to ${to} ${conversion} ${IMAGES}/regular.td0 ${WORK}/again/${run}.${to})
    expect_rc(0)
  endforeach()
  expect_same_bytes(${WORK}/again/first.${to} ${WORK}/again/second.${to})
endforeach()
td0(convert --force ${IMAGES}/regular.td0 ${WORK}/again/undated.imd)
expect_at(${WORK}/again/undated.imd 0 "IMD 1.18: 01/01/1980 00:00:00\r\n")
foreach(zone UTC Pacific/Kiritimati America/Los_Angeles)
  string(REPLACE "/" "_" name ${zone})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1000000000 TZ=${zone}
                          ${TD0} convert --force --comment "dated" ${IMAGES}/regular.td0 ${WORK}/again/${name}.imd
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(ran "SOURCE_DATE_EPOCH=1000000000 TZ=${zone} td0 convert")
  expect_rc(0)
  expect_at(${WORK}/again/${name}.imd 0 "IMD 1.18: 09/09/2001 01:46:40\r\ndated")
endforeach()
# The disk's own date wins: the sample's comment is dated 2000-01-01 12:00:00.
execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=1000000000
                        ${TD0} convert --force --no-comment ${SAMPLE} ${WORK}/again/own.imd
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect_rc(0)
expect_at(${WORK}/again/own.imd 0 "IMD 1.18: 01/01/2000 12:00:00\r\n")
foreach(bad x 12e3 -5 99999999999)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${bad}
                          ${TD0} convert --force ${IMAGES}/regular.td0 ${WORK}/again/bad.imd
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(ran "SOURCE_DATE_EPOCH=${bad} td0 convert")
  expect_rc(2)
  expect_in(err "SOURCE_DATE_EPOCH=${bad} is ")
endforeach()
expect_absent(${WORK}/again/bad.imd)

# --- usage errors, found before anything is written
foreach(bad "--compress;${SAMPLE};${WORK}/u.imd" "--raw-blocks;--to;raw;${SAMPLE};${WORK}/u.img"
            "--comment;x;${IMAGES}/regular.td0;${WORK}/u.img" "--no-comment;--to;raw;${SAMPLE};${WORK}/u.out"
            "--to;foo;${SAMPLE};${WORK}/u.out" "--to;${SAMPLE};${WORK}/u.out")
  td0(convert ${bad})
  expect_rc(2)
endforeach()
foreach(name u.imd u.img u.out)
  expect_absent(${WORK}/${name})
endforeach()
td0(convert --to foo ${SAMPLE} ${WORK}/u.out)
expect_in(err "not a format td0 writes: foo (td0, imd, dsk, hfe, raw, trd, scl)")
td0(convert --compress ${SAMPLE} ${WORK}/u.imd)
expect_in(err "--compress" "is for td0 output only")
td0(convert --compress --to td0 ${SAMPLE} ${WORK}/compressed.imd)
expect_rc(0)
expect_start(${WORK}/compressed.imd "td")

# --- raw input: told by its size or boot sector, any other read with --geometry
td0(info ${IMAGES}/regular.raw)
expect_rc(1)
expect_in(err "regular.raw: not a disk image td0 knows" "give --geometry CYLS:SIDES:SECTORS:SIZE")
td0(convert --geometry 2:2:3:128 ${IMAGES}/regular.raw ${WORK}/from_raw.td0)
expect_rc(0)
expect_in(err "regular.raw: note: a raw image does not record the drive type, the stepping, the "
          "DOS-allocation flag or the data rate; written as drive type 1")
td0(convert ${WORK}/from_raw.td0 ${WORK}/from_raw.img)
expect_rc(0)
expect_same_bytes(${IMAGES}/regular.raw ${WORK}/from_raw.img)
# A file shorter than its geometry reads, and says what it lacks (not read
# whole: exit status 1); a longer one does not.
td0(info --geometry 2:2:3:256 ${IMAGES}/regular.raw)
expect_rc(1)
expect_in(err "regular.raw: warning: the file ends 6 sectors before its geometry does; read as sectors without data")
td0(info --geometry 1:2:3:128 ${IMAGES}/regular.raw)
expect_rc(1)
expect_in(err "not a sound raw image: its size is not that of the geometry (byte 768)")
td0(info --geometry 2:2:3:100 ${IMAGES}/regular.raw)
expect_rc(2)
td0(info --json --geometry 2:2:3:128 ${IMAGES}/regular.raw)
expect_rc(0)
expect_in(out "\"format\":\"raw\",\"not_recorded\":[\"drive_type\",\"stepping\",\"dos_allocation\",\"data_rate\"]")

# --- HFE version 3 is recognised, and refused by name
file(WRITE ${WORK}/v3.hfe "HXCHFEV3")
td0(info ${WORK}/v3.hfe)
expect_rc(1)
expect_in(err "v3.hfe: not a sound HFE image: an HFE version 3 (\"HXCHFEV3\"), which td0 does not read")

# --- bad ImageDisk input: a clear error naming the track record and byte
string(ASCII 6 six)
file(WRITE ${WORK}/mode.imd "IMD 1.18: 01/01/2000 00:00:00\r\n${eof}${six}abcd")
td0(convert ${WORK}/mode.imd ${WORK}/mode.td0)
expect_rc(1)
expect_in(err "mode.imd: not a sound ImageDisk image: a mode above 5 (track record 0, byte 32)\n")
file(WRITE ${WORK}/open.imd "IMD 1.18: 01/01/2000 00:00:00\r\n")
td0(convert ${WORK}/open.imd ${WORK}/open.td0)
expect_rc(1)
expect_in(err "open.imd: not a sound ImageDisk image: no byte 0x1A ends its text head (byte 31)\n")
file(SIZE ${WORK}/sample.imd whole)
math(EXPR cut "${whole} - 7")
execute_process(COMMAND head -c ${cut} ${WORK}/sample.imd OUTPUT_FILE ${WORK}/cut.imd)
# A file cut short is salvaged: what it holds is written, the sector cut
# short as a CRC error, and the status says it was damaged.
td0(convert ${WORK}/cut.imd ${WORK}/cut.td0)
expect_rc(1)
expect_in(out "4 tracks, 35 sectors, " ", damaged: cut short\n")
expect_in(err "cut.imd: warning: cut short at byte ${cut}, in cylinder 1 side 1 sector 8; "
          "(506 of 512 bytes, the rest zeros) marked as a data CRC error; lost: 1 more sector of the track")
td0(check ${WORK}/cut.td0)
expect_in(out "cut.td0: ok, 1 sector recorded with a CRC error\n")
file(REMOVE ${WORK}/cut.td0)
file(WRITE ${WORK}/text.imd "IMD: just words")
td0(convert ${WORK}/text.imd ${WORK}/text.td0)
expect_rc(1)
expect_in(err "text.imd: not a disk image td0 knows (" "give --geometry CYLS:SIDES:SECTORS:SIZE")
foreach(name mode.td0 open.td0 cut.td0 text.td0)
  expect_absent(${WORK}/${name})
endforeach()

# --- TR-DOS: a Teledisk image of a TR-DOS disk as the TRD it was made from
# and as the SCL of its files, each back to the same bytes; a disk of
# another layout is a lossy TRD (--strict refuses it) and no SCL at all
td0(convert ${IMAGES}/trdos.td0 ${WORK}/trdos.trd)
expect_rc(0)
expect_in(out "trdos.trd: 160 tracks, 2560 sectors, 655360 bytes (TRD)\n")
expect_same_bytes(${IMAGES}/trdos.trd ${WORK}/trdos.trd)
td0(convert --to scl ${WORK}/trdos.trd ${WORK}/files.out)
expect_rc(0)
expect_same_bytes(${IMAGES}/trdos.scl ${WORK}/files.out)
td0(convert ${IMAGES}/trdos.scl ${WORK}/from_scl.trd)
expect_rc(0)
expect_same_bytes(${IMAGES}/trdos.trd ${WORK}/from_scl.trd)
td0(info ${IMAGES}/trdos.scl)
expect_in(out "format        SCL\n")
# The files of an SCL, as ls reads them off its disk.
td0(ls ${IMAGES}/trdos.scl)
expect_rc(0)
expect_in(out "TR-DOS, label \"\", 80 cylinders, 2 sides (disk type 0x16), 7 files" "game.C        32768  40000     157  3:1")
td0(convert ${SAMPLE} ${WORK}/sample.trd)
expect_rc(1)
expect_in(err "sample.td0: warning: cylinder 0 side 0: sector 1 (512 bytes) is not one of the sectors 1-16 of 256 bytes a TRD holds")
expect_in(err "sample.td0: warning: cylinder 1 side 1: no sector 16 of 256 bytes with data, which a TRD has here; written as zeros")
expect_in(out "sample.trd: 4 tracks, 64 sectors, 16384 bytes (TRD), lossy: 100 warnings\n")
td0(convert --force --allow-lossy ${SAMPLE} ${WORK}/sample.trd)
expect_rc(0)
expect_in(out "sample.trd: 4 tracks, 64 sectors, 16384 bytes (TRD), lossy: 100 warnings\n")
td0(convert --strict ${SAMPLE} ${WORK}/strict.trd)
expect_rc(1)
expect_in(err "a TRD cannot carry all of the disk (100 warnings, and " "); not written (--strict)")
expect_absent(${WORK}/strict.trd)
td0(convert ${IMAGES}/regular.td0 ${WORK}/regular.scl)
expect_rc(1)
expect_in(err "regular.td0: not a TR-DOS disk (track 0 sector 9 has no TR-DOS mark and disk type); an SCL holds a "
          "TR-DOS disk's files")
expect_absent(${WORK}/regular.scl)
execute_process(COMMAND head -c 1000 ${IMAGES}/trdos.scl OUTPUT_FILE ${WORK}/cut.scl)
td0(info ${WORK}/cut.scl)
expect_rc(1)
expect_in(err "cut.scl: not a sound SCL image: the file ends inside its files' sectors or its sum (byte 1000)")

file(REMOVE_RECURSE ${WORK})
