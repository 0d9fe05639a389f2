# The examples in the README's "Formats" section and on the td0 page's
# "Examples" run as written: each line, in a directory holding the files
# they name (made from the samples and the command-line test's images),
# exits 0 (a pipeline ending in grep may find nothing: 1).
# Run as: cmake -DTD0=<td0> -DSOURCE_DIR=<project root> -DIMAGES=<dir of make_cli_images>
#               -DFS_IMAGES=<dir of make_fs_images> -DWORK=<scratch dir> -P doc_examples_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/disks ${WORK}/archive ${WORK}/cpc ${WORK}/gotek)
include(${CMAKE_CURRENT_LIST_DIR}/td0_test.cmake)
set(SAMPLE ${SOURCE_DIR}/examples/sample.td0)

# The files the examples name.
file(COPY ${SOURCE_DIR}/examples DESTINATION ${WORK})
file(COPY_FILE ${IMAGES}/regular.td0 ${WORK}/game.td0)
file(COPY_FILE ${IMAGES}/regular.td0 ${WORK}/regular.td0)
file(COPY_FILE ${IMAGES}/damaged.td0 ${WORK}/damaged.td0)
# A TR-DOS disk of files of every type, none deleted, for TRD and SCL.
file(COPY_FILE ${IMAGES}/trdos.td0 ${WORK}/spectrum.td0)
file(COPY_FILE ${IMAGES}/irregular.td0 ${WORK}/irregular.td0)
foreach(dir disks archive)
  file(COPY_FILE ${SAMPLE} ${WORK}/${dir}/sample.td0)
  file(COPY_FILE ${SOURCE_DIR}/examples/sample_compressed.td0 ${WORK}/${dir}/packed.td0)
  file(COPY_FILE ${IMAGES}/regular.td0 ${WORK}/${dir}/regular.td0)
endforeach()
td0(convert ${SAMPLE} ${WORK}/archive.imd)
expect_rc(0)
td0(convert ${SAMPLE} ${WORK}/plus3.dsk)
expect_rc(0)
# A TR-DOS disk's size: 80 cylinders, 2 sides, 16 sectors of 256 bytes.
execute_process(COMMAND head -c 655360 /dev/zero OUTPUT_FILE ${WORK}/trdos.img)
# Disks with files on them, for ls and get: TR-DOS and FAT12.
file(COPY_FILE ${FS_IMAGES}/trdos.td0 ${WORK}/trdos.td0)
file(COPY_FILE ${FS_IMAGES}/pc.td0 ${WORK}/pc.td0)

# The lines: a code block's lines that run td0, in the sections named.
function(examples file section var)
  file(STRINGS ${file} lines)
  set(in_section OFF)
  set(found)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      set(in_section OFF)
      if(line STREQUAL "## ${section}")
        set(in_section ON)
      endif()
    elseif(in_section AND line MATCHES "^    (td0|mkdir) ")
      string(SUBSTRING "${line}" 4 -1 command)
      list(APPEND found "${command}")
    endif()
  endforeach()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

examples(${SOURCE_DIR}/README.md "Formats" readme)
examples(${SOURCE_DIR}/docs/td0.md "Examples" page)
set(commands ${readme} ${page})
list(LENGTH commands count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} examples found: the sections moved?")
endif()

# td0 as a user has it: on PATH.
get_filename_component(bin ${TD0} DIRECTORY)
set(ENV{PATH} "${bin}:$ENV{PATH}")
find_program(JQ jq)
foreach(command IN LISTS commands)
  if(command MATCHES "\\| *jq " AND NOT JQ)
    message(STATUS "jq not found: not run: ${command}")
    continue()
  endif()
  execute_process(COMMAND bash -c "set -o pipefail; ${command}" WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(ran "${command}")
  set(allowed 0)
  if(command MATCHES "\\| *grep ")
    set(allowed 0 1)
  endif()
  # A damaged image is still written, and the status says it was damaged.
  if(command MATCHES "damaged\\.td0")
    set(allowed 0 1)
  endif()
  if(NOT rc IN_LIST allowed)
    fail("exit ${rc}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
