# Reads the DLL's version resource back with windres (which decompiles a PE
# file's resources) and checks that it names the project version, as numbers
# and as text, and the DLL's own file name. Run as:
# cmake -DWINDRES=... -DDLL=... -DVERSION=X.Y.Z -P check_dll_version.cmake
execute_process(COMMAND ${WINDRES} -i ${DLL} -J coff -O rc OUTPUT_VARIABLE script RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "windres could not read the resources of ${DLL}")
endif()
if(NOT script MATCHES "\n([^\n]*) VERSIONINFO\n")
  message(FATAL_ERROR "${DLL} has no version resource")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL "1")
  message(FATAL_ERROR "the version resource is named ${CMAKE_MATCH_1}; Windows reads the one named 1")
endif()

string(REPLACE "." ", " numbers "${VERSION}")
set(faults "")
foreach(line
    " FILEVERSION ${numbers}, 0\n"
    " PRODUCTVERSION ${numbers}, 0\n"
    " FILETYPE 0x2\n"
    "VALUE \"FileVersion\", \"${VERSION}\"\n"
    "VALUE \"ProductVersion\", \"${VERSION}\"\n"
    "VALUE \"OriginalFilename\", \"teledisk.dll\"\n"
    "VALUE \"ProductName\", \"td0\"\n"
    "VALUE \"LegalCopyright\", \"Copyright (c) 2026 the td0 authors; MIT licence\"\n"
    "VALUE \"Translation\", 0x409, 1200\n")
  string(FIND "${script}" "${line}" at)
  if(at EQUAL -1)
    string(STRIP "${line}" line)
    string(APPEND faults "\n  ${line}")
  endif()
endforeach()
foreach(name FileDescription CompanyName LegalCopyright)
  if(NOT script MATCHES "VALUE \"${name}\", \"[^\"]+\"")
    string(APPEND faults "\n  a ${name}")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "the version resource of ${DLL} lacks:${faults}\nit reads:\n${script}")
endif()
message(STATUS "version resource: ${VERSION}")
