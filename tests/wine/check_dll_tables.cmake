# Reads the DLL's export and import tables with objdump -p: exactly the five
# entry points, under their plain names at their ordinals, and imports from
# KERNEL32.dll and msvcrt.dll only. Run as: cmake -DOBJDUMP=... -DDLL=... -P
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p ${DLL} failed")
endif()
string(REPLACE "\t" " " dump "${dump}")

# "[Ordinal/Name Pointer] Table" lists "[index] name", index = ordinal - base.
string(REGEX MATCH "Ordinal Base ([0-9]+)" _ "${dump}")
set(base ${CMAKE_MATCH_1})
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(( +\\[ *[0-9]+\\] [^\n]*\n)*)" _ "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${CMAKE_MATCH_1}")
set(exports "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "\\[ *([0-9]+)\\] (.+)" _ "${entry}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
  list(APPEND exports "${ordinal}=${CMAKE_MATCH_2}")
endforeach()
list(SORT exports)
set(want "1=GetErrorText;2=ReleaseData;3=SaveSpectrum;4=LoadSpectrum;5=RegisterLoadSpectrum")
if(NOT exports STREQUAL want)
  message(FATAL_ERROR "exports are\n  ${exports}\nwant\n  ${want}")
endif()
string(REGEX MATCH "Export Address Table +0*([0-9a-fA-F]+)\n" _ "${dump}")
string(REGEX MATCH "Number in:\n +Export Address Table +0*([0-9a-fA-F]+)" _ "${dump}")
if(NOT CMAKE_MATCH_1 STREQUAL "5")
  message(FATAL_ERROR "the export address table has ${CMAKE_MATCH_1} entries, want 5")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/system_imports.cmake)
td0_expect_system_imports("${dump}" ${DLL} names)
message(STATUS "exports: ${exports}; imports: ${names}")
