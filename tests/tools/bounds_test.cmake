# Every command keeps its bounds whatever the input (teledisk/limits.h): a
# file, pipe or device past the largest image is read no further, a
# compressed body past its expansion bound and a disk of more tracks than
# any are read as far as the bound, each with its message and exit status
# 1, within a memory limit far below what they would take unbounded.
# Run as: cmake -DTD0=<td0> -DIMAGES=<dir of make_cli_images> -DWORK=<scratch dir>
#               [-DLIMIT=<bytes of data, or empty for none>] -P bounds_test.cmake
# Sanitizer builds reserve far more address space than they use, so they
# run without LIMIT, check the rest and leave out the slowest runs.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
include(${CMAKE_CURRENT_LIST_DIR}/td0_test.cmake)
set(BOUNDS ${IMAGES}/bounds)

find_program(PRLIMIT prlimit)
set(limited ${TD0})
if(LIMIT AND PRLIMIT)
  # The data limit counts what is written to, not address space reserved
  # (each thread's malloc arena reserves 64 MiB it may never use).
  set(limited ${PRLIMIT} --data=${LIMIT} ${TD0})
elseif(LIMIT)
  message(STATUS "prlimit not found: the bounds are checked without a memory limit")
endif()

# td0 under the limit; sets rc, out and err as td0() does.
function(bounded)
  execute_process(COMMAND ${limited} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(rc ${code} PARENT_SCOPE)
  set(out "${stdout}" PARENT_SCOPE)
  set(err "${stderr}" PARENT_SCOPE)
  # check says its verdicts on stdout, the other commands on stderr.
  set(both "${stdout}${stderr}" PARENT_SCOPE)
  string(REPLACE ";" " " args "${ARGN}")
  set(ran "td0 ${args}" PARENT_SCOPE)
endfunction()

set(too_large "larger than 96 MiB, more than any disk image td0 reads; not read further")
set(expands "the compressed data expand past 16 MiB, more than any disk; only the first 16 MiB are read")
set(tracks "more than 1024 tracks, more than any disk: the tracks from byte")

# A file, a device and a pipe past the largest image, with every command.
foreach(input ${BOUNDS}/sparse.td0 /dev/zero)
  set(commands info "info --json" "info --brief" check)
  # Each read of 96 MiB takes a while under a sanitizer: the device with one command there.
  if(NOT LIMIT AND input STREQUAL "/dev/zero")
    set(commands info)
  endif()
  foreach(command IN LISTS commands)
    separate_arguments(words UNIX_COMMAND "${command}")
    bounded(${words} ${input})
    expect_rc(1)
    expect_in(both "${input}: " "${too_large}")
  endforeach()
  bounded(convert ${input} ${WORK}/out.td0)
  expect_rc(1)
  expect_in(err "${input}: ${too_large}")
  if(EXISTS ${WORK}/out.td0)
    fail("wrote ${WORK}/out.td0")
  endif()
endforeach()
# Standard input from a pipe, and a named pipe.
execute_process(COMMAND head -c 200000000 /dev/zero COMMAND ${limited} check -
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(ran "head -c 200000000 /dev/zero | td0 check -")
expect_rc(1)
expect_in(out "-: failed: ${too_large}")
execute_process(COMMAND mkfifo ${WORK}/fifo RESULT_VARIABLE made)
if(made EQUAL 0)
  execute_process(COMMAND sh -c "head -c 200000000 /dev/zero > \"$1\" & shift; exec \"$@\"" sh ${WORK}/fifo
                          ${limited} info ${WORK}/fifo
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(ran "td0 info FIFO")
  expect_rc(1)
  expect_in(err "${WORK}/fifo: ${too_large}")
else()
  message(STATUS "mkfifo failed: the named pipe is not checked")
endif()

# The bombs and the empty tracks: read as far as the bound, with the place.
foreach(case "lzw_bomb.td0|${expands}" "lzhuf_bomb.td0|${expands}" "many_tracks.td0|${tracks} 4233 on are not read")
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 message)
  set(image ${BOUNDS}/${name})
  bounded(check ${image})
  expect_rc(1)
  expect_in(err "${image}: warning: ${message}")
  expect_in(out "${image}: ")
  # A sanitizer makes each walk over 16 MiB take seconds: check alone shows the bound there.
  if(NOT LIMIT AND NOT name STREQUAL "many_tracks.td0")
    continue()
  endif()
  bounded(info --json ${image})
  expect_rc(1)
  expect_in(err "${image}: warning: ${message}")
  expect_in(out "\"tracks_past_limit\":")
  bounded(convert --force ${image} ${WORK}/${name})
  expect_rc(1)
  expect_in(err "${image}: warning: ${tracks}")
  expect_in(out ", damaged: " "more than 1024 tracks")
  # The output holds the tracks before the bound, and reads without one.
  td0(info --brief ${WORK}/${name})
  expect_in(out "1024 tracks")
  expect_not_in(out "more than 1024 tracks")
endforeach()
bounded(info ${BOUNDS}/many_tracks.td0)
expect_rc(1)
expect_in(out "1024 tracks, 1 sector (1 with data, 128 data bytes); ends without an end marker")
# Each JSON object holds only the tracks held.
bounded(info --json ${BOUNDS}/many_tracks.td0)
string(JSON held GET "${out}" totals tracks)
string(JSON place GET "${out}" tracks_past_limit)
if(NOT held EQUAL 1024 OR NOT place EQUAL 4233)
  fail("totals.tracks ${held}, tracks_past_limit ${place}; want 1024 and 4233")
endif()
# Four bombs at once on four workers: each within its own share.
if(LIMIT)
  bounded(info --json -j 4 ${BOUNDS}/lzw_bomb.td0 ${BOUNDS}/lzhuf_bomb.td0 ${BOUNDS}/lzw_bomb.td0 ${BOUNDS}/lzhuf_bomb.td0)
  expect_rc(1)
  expect_in(err "4 images: 0 read, 0 lossy, 4 damaged, 0 failed")
endif()

# A conversion whose result would hold no sector is refused, or written with --allow-empty.
set(empty ${BOUNDS}/empty.imd)
td0(convert ${empty} ${WORK}/empty.td0)
expect_rc(1)
expect_in(err "${empty}: a Teledisk image of this disk would hold no sector (a Teledisk image without sectors loads nowhere); not written (--allow-empty writes it)")
if(EXISTS ${WORK}/empty.td0)
  fail("wrote ${WORK}/empty.td0")
endif()
file(MAKE_DIRECTORY ${WORK}/batch)
td0(convert ${empty} ${IMAGES}/regular.td0 ${WORK}/batch)
expect_rc(1)
expect_in(out "2 images: 1 converted, 0 lossy, 0 damaged, 1 failed")
td0(convert --allow-empty ${empty} ${WORK}/empty.td0)
expect_rc(0)
expect_in(out "0 sectors")
td0(check ${WORK}/empty.td0)
expect_rc(1)
expect_in(out "No sectors found.")

# On a full stdout no command says an output was written. A command that
# writes a file writes the same bytes to stdout, and says on stderr what it
# says for the file, in the same order: its warnings and notes, then its
# result line (withheld when stdout is full, where the failure is said).
if(EXISTS /dev/full)
  set(full_cannot "td0: cannot write the output: No space left on device\n")
  foreach(command "convert;${IMAGES}/regular.td0;-" "extract;${IMAGES}/regular.td0;-" "map;${IMAGES}/regular.td0;-"
                  "preview;-"
                  "info;--json;${IMAGES}/regular.td0;${IMAGES}/regular.td0"
                  "convert;${IMAGES}/damaged.td0;-" "convert;--compress;${IMAGES}/regular.td0;-"
                  "convert;--to;hfe;${IMAGES}/irregular.td0;-" "extract;--fill;0xE5;${IMAGES}/irregular.td0;-"
                  "map;${IMAGES}/damaged.td0;-" "get;${IMAGES}/trdos.td0;game.C;-")
    list(GET command -1 last)
    if(last STREQUAL "-")
      # The file named as each command writes it unless told: convert's
      # output by its extension.
      list(GET command 0 verb)
      set(extension_of_convert td0)
      set(extension_of_extract img)
      set(extension_of_map svg)
      set(extension_of_preview bmp)
      set(extension_of_get bin)
      set(extension ${extension_of_${verb}})
      list(FIND command --to at)
      if(NOT at EQUAL -1)
        math(EXPR at "${at} + 1")
        list(GET command ${at} extension)
      endif()
      set(file ${WORK}/written.${extension})
      file(REMOVE ${file})
      set(to_file ${command})
      list(POP_BACK to_file)
      td0(${to_file} ${file})
      set(file_rc ${rc})
      set(file_out "${out}")
      set(file_err "${err}")
      execute_process(COMMAND ${TD0} ${command} OUTPUT_FILE ${WORK}/stdout.out RESULT_VARIABLE rc ERROR_VARIABLE err)
      set(out "")
      string(REPLACE ";" " " ran "td0 ${command} > stdout.out")
      expect_rc(${file_rc})
      expect_same_bytes(${WORK}/stdout.out ${file})
      string(REPLACE "${file}" "-" said "${file_out}")
      if(NOT err STREQUAL "${file_err}${said}")
        fail("stderr is not the file's stderr and result line:\n${file_err}${said}")
      endif()
    endif()
    execute_process(COMMAND ${TD0} ${command} OUTPUT_FILE /dev/full RESULT_VARIABLE rc ERROR_VARIABLE err)
    set(out "")
    string(REPLACE ";" " " ran "td0 ${command} > /dev/full")
    expect_rc(1)
    expect_in(err "td0: cannot write the output: No space left on device")
    foreach(said " -> -" "preview picture" "2 images")
      expect_not_in(err "${said}")
    endforeach()
    if(last STREQUAL "-" AND NOT err STREQUAL "${file_err}${full_cannot}")
      fail("stderr is not the file's stderr and the failure:\n${file_err}${full_cannot}")
    endif()
  endforeach()
endif()
