# The layers as the include lines make them: each folder includes only the
# folders below it. Fails naming every line that reaches up or sideways.
#
# Tests, benchmarks and fuzz targets follow the same rule. A test folder
# tests/X includes what X may include, X and tests/X themselves and
# tests/support (and tests/preview the platform's resources, where the icon
# comes from).
# tests/support, bench/ and fuzz/ include the core (stream to platform) and
# the plug-in; of tools/ only its words and pictures for people, the
# td0describe library (tools/td0/describe.h, tools/td0/disk_map.h), which
# itself includes only the core. Nothing
# includes the command line itself.
# Run as: cmake -DSOURCE_DIR=<project root> -P layers_test.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed_stream)
set(allowed_container stream)
set(allowed_teledisk stream container)
set(allowed_preview stream)
set(allowed_formats stream container teledisk)
set(allowed_filesystems stream container teledisk formats)
set(allowed_platform stream)
set(allowed_win32 stream platform win32)
set(allowed_plugin stream container teledisk preview platform plugin)
set(allowed_tools stream container teledisk preview formats filesystems platform tools)
set(project_folders stream container teledisk preview formats filesystems platform win32 plugin tools tests bench fuzz)
set(core stream container teledisk preview formats filesystems platform)
set(words tools/td0/describe.h tools/td0/disk_map.h)

set(layers stream container teledisk preview formats filesystems platform win32 plugin tools)
# Every folder may include its own files.
foreach(layer ${layers})
  list(APPEND allowed_${layer} ${layer})
endforeach()
# Test-side folders: each with the folders (or, for tools, the one header)
# it may include.
foreach(layer stream container teledisk preview formats filesystems platform plugin tools)
  set(allowed_tests/${layer} ${allowed_${layer}} tests/${layer} tests/support)
endforeach()
list(APPEND allowed_tests/preview platform)
list(APPEND allowed_tests/tools ${words})
set(allowed_tests/support ${core} plugin tests/support ${words})
set(allowed_bench ${core} plugin tests/support bench ${words})
set(allowed_fuzz ${core} plugin tests/support fuzz ${words})

set(faults "")
foreach(side ${layers} tests/stream tests/container tests/teledisk tests/preview tests/formats tests/filesystems tests/platform
             tests/plugin tests/tools tests/support bench fuzz)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${side}/*.h ${SOURCE_DIR}/${side}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      string(REGEX MATCH "^[^/]+" folder "${included}")
      if(NOT included MATCHES "/" OR NOT folder IN_LIST project_folders)
        continue()  # a file beside it, a generated file or the public header
      endif()
      # tests/X/... counts as the folder tests/X.
      if(folder STREQUAL "tests")
        string(REGEX MATCH "^tests/[^/]+" folder "${included}")
      endif()
      if(NOT folder IN_LIST allowed_${side} AND NOT included IN_LIST allowed_${side})
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        string(APPEND faults "\n  ${name}: #include \"${included}\" (${side}/ may include: ${allowed_${side}})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "includes that break the layers:${faults}")
endif()
