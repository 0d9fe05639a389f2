# td0 convert end to end: its exit codes, that it writes what it reads, and
# that it never overwrites its own input.
# Run as: cmake -DTD0=<td0> -DSAMPLE=<plain image> -DWORK=<scratch dir> -P convert_test.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

function(expect_exit want)
  execute_process(COMMAND ${TD0} ${ARGN} RESULT_VARIABLE got OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT got EQUAL want)
    message(FATAL_ERROR "td0 ${ARGN}: exit ${got}, want ${want}\n${out}${err}")
  endif()
endfunction()

function(expect_same_bytes a b)
  file(SHA256 ${a} hash_a)
  file(SHA256 ${b} hash_b)
  if(NOT hash_a STREQUAL hash_b)
    message(FATAL_ERROR "${a} and ${b} differ")
  endif()
endfunction()

expect_exit(0 convert ${SAMPLE} ${WORK}/plain.td0)
# A plain image written by convert converts to the same bytes.
expect_exit(0 convert ${WORK}/plain.td0 ${WORK}/again.td0)
expect_same_bytes(${WORK}/plain.td0 ${WORK}/again.td0)
# A file in the way is replaced only with --force, and then ends exactly as
# long as the image.
string(REPEAT "0123456789" 20000 filler)
file(WRITE ${WORK}/longer.td0 "${filler}")
file(COPY_FILE ${WORK}/longer.td0 ${WORK}/longer.kept)
expect_exit(2 convert ${SAMPLE} ${WORK}/longer.td0)
expect_same_bytes(${WORK}/longer.td0 ${WORK}/longer.kept)
expect_exit(0 convert --force ${SAMPLE} ${WORK}/longer.td0)
expect_same_bytes(${WORK}/plain.td0 ${WORK}/longer.td0)
# In a batch, one output in the way stops the batch before anything is written.
file(MAKE_DIRECTORY ${WORK}/batch)
file(WRITE ${WORK}/batch/sample.td0 "in the way")
file(COPY_FILE ${SAMPLE} ${WORK}/first.td0)
expect_exit(2 convert ${WORK}/first.td0 ${SAMPLE} ${WORK}/batch)
if(EXISTS ${WORK}/batch/first.td0)
  message(FATAL_ERROR "a refused batch wrote an output")
endif()

# "-" is standard input and standard output, never a file of that name.
execute_process(COMMAND ${TD0} convert - - INPUT_FILE ${SAMPLE} OUTPUT_FILE ${WORK}/piped.td0
                RESULT_VARIABLE got ERROR_VARIABLE err WORKING_DIRECTORY ${WORK})
if(NOT got EQUAL 0 OR NOT err MATCHES "- -> -: 4 tracks")
  message(FATAL_ERROR "convert - -: exit ${got}\n${err}")
endif()
expect_same_bytes(${WORK}/plain.td0 ${WORK}/piped.td0)
if(EXISTS ${WORK}/-)
  message(FATAL_ERROR "convert - - made a file named -")
endif()

# Its own input, by the same name, another spelling or a hard link: refused untouched.
file(COPY_FILE ${WORK}/plain.td0 ${WORK}/kept.td0)
file(CREATE_LINK ${WORK}/plain.td0 ${WORK}/link.td0)
expect_exit(2 convert ${WORK}/plain.td0 ${WORK}/plain.td0)
expect_exit(2 convert ${WORK}/plain.td0 ${WORK}/./plain.td0)
expect_exit(2 convert ${WORK}/link.td0 ${WORK}/plain.td0)
expect_same_bytes(${WORK}/plain.td0 ${WORK}/kept.td0)

# Through a link one output of a batch is another input: refused before
# anything is written, so that input is never overwritten before it is read.
file(MAKE_DIRECTORY ${WORK}/A ${WORK}/B ${WORK}/D)
file(COPY_FILE ${SAMPLE} ${WORK}/A/b.td0)
file(WRITE ${WORK}/B/c.td0 "the second input")
file(CREATE_LINK ${WORK}/B/c.td0 ${WORK}/D/b.td0 SYMBOLIC)
expect_exit(2 convert ${WORK}/A/b.td0 ${WORK}/B/c.td0 ${WORK}/D)
file(READ ${WORK}/B/c.td0 second)
if(NOT second STREQUAL "the second input" OR EXISTS ${WORK}/D/c.td0)
  message(FATAL_ERROR "a batch wrote through a link onto a later input")
endif()
# Two outputs that are one file through a link are refused too.
file(CREATE_LINK ${WORK}/D/b.td0 ${WORK}/D/c.td0 SYMBOLIC)
file(MAKE_DIRECTORY ${WORK}/E)
file(COPY_FILE ${SAMPLE} ${WORK}/E/c.td0)
expect_exit(2 convert ${WORK}/A/b.td0 ${WORK}/E/c.td0 ${WORK}/D)

# Not an image, no input, nowhere to write: failures that create nothing.
file(WRITE ${WORK}/text.td0 "not a Teledisk image")
expect_exit(1 convert ${WORK}/text.td0 ${WORK}/out.td0)
expect_exit(1 convert ${WORK}/missing.td0 ${WORK}/out.td0)
if(EXISTS ${WORK}/out.td0)
  message(FATAL_ERROR "a failed convert created its output")
endif()
expect_exit(1 convert ${SAMPLE} ${WORK}/no/such/dir/out.td0)
expect_exit(2 convert ${SAMPLE})

file(REMOVE_RECURSE ${WORK})
