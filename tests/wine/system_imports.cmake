# What the DLL and td0.exe promise alike: their import tables name
# KERNEL32.dll and msvcrt.dll only, every other library being linked in.
# td0_expect_system_imports(DUMP WHAT OUT) checks the `objdump -p` text DUMP
# of the file WHAT and gives the DLLs it names in OUT.
function(td0_expect_system_imports dump what out)
  string(REGEX MATCHALL "DLL Name: [^\n]+" names "${dump}")
  list(TRANSFORM names REPLACE "DLL Name: " "")
  list(TRANSFORM names TOLOWER)
  list(SORT names)
  if(NOT names STREQUAL "kernel32.dll;msvcrt.dll")
    message(FATAL_ERROR "${what} imports from\n  ${names}\nwant only KERNEL32.dll and msvcrt.dll")
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
