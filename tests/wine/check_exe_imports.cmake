# td0.exe needs nothing but the system: its import table names KERNEL32.dll
# and msvcrt.dll only (the C++ runtime, libgcc and winpthread are linked in).
# Run as: cmake -DOBJDUMP=... -DEXE=... -P check_exe_imports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p ${EXE} failed")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/system_imports.cmake)
td0_expect_system_imports("${dump}" td0.exe names)
# A console program: Windows gives it the console it was started from.
if(NOT dump MATCHES "Subsystem[ \t]+0*3[ \t]")
  message(FATAL_ERROR "td0.exe is not a console program")
endif()
message(STATUS "imports: ${names}")
