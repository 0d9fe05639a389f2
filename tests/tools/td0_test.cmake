# The functions the td0 command-line tests share: run td0, and expect its
# exit status, words in its output, or files' bytes.
# include()d by tools/cli_test.cmake and formats/convert_formats_test.cmake.

# Runs td0 with the arguments; sets rc, out and err in the caller.
function(td0)
  execute_process(COMMAND ${TD0} ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(rc ${code} PARENT_SCOPE)
  set(out "${stdout}" PARENT_SCOPE)
  set(err "${stderr}" PARENT_SCOPE)
  string(REPLACE ";" " " args "${ARGN}")
  set(ran "td0 ${args}" PARENT_SCOPE)
endfunction()

function(fail why)
  message(FATAL_ERROR "${ran}: ${why}\n--- stdout\n${out}\n--- stderr\n${err}")
endfunction()

function(expect_rc want)
  if(NOT rc EQUAL want)
    fail("exit ${rc}, want ${want}")
  endif()
endfunction()

# Every further argument must occur in `text` (out or err), literally.
function(expect_in which)
  foreach(needle IN LISTS ARGN)
    string(FIND "${${which}}" "${needle}" at)
    if(at EQUAL -1)
      fail("${which} lacks \"${needle}\"")
    endif()
  endforeach()
endfunction()

function(expect_not_in which needle)
  string(FIND "${${which}}" "${needle}" at)
  if(NOT at EQUAL -1)
    fail("${which} holds \"${needle}\"")
  endif()
endfunction()

function(expect_same_bytes a b)
  file(SHA256 ${a} hash_a)
  file(SHA256 ${b} hash_b)
  if(NOT hash_a STREQUAL hash_b)
    fail("${a} and ${b} differ")
  endif()
endfunction()

# td0.exe (-DTD0_ON_WINDOWS=ON) joins a directory given on the command line
# and a file name with Windows' separator, as its users type paths.
set(TD0_JOIN "/")
if(TD0_ON_WINDOWS)
  set(TD0_JOIN "\\")
endif()
