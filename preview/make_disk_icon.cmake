# Turns the pixel map of disk_icon.txt into the icon's DIB bytes, written out
# twice as text: a C++ initializer list for the native build's embedded
# resource and resource-script string data for the Windows DLL.
#
#   cmake -DSOURCE=disk_icon.txt -DCXX_OUT=disk_icon_dib.inc -DRC_OUT=disk_icon_dib.rcdata
#         -P make_disk_icon.cmake
#
# A script rather than a program so that the cross build runs it on the build
# machine as it is; it writes text only because CMake strings cannot hold a
# zero byte.
cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE CXX_OUT RC_OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_disk_icon.cmake: -D${var}=... is missing")
  endif()
endforeach()

function(fail line_number text)
  message(FATAL_ERROR "${SOURCE}:${line_number}: ${text}")
endfunction()

# --- Read the palette, the legend and the rows.
file(STRINGS "${SOURCE}" lines)
set(palette "")
set(rows "")
set(in_pixels FALSE)
set(line_number 0)
foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  if(in_pixels)
    if(NOT line STREQUAL "")
      list(APPEND rows "${line}")
    endif()
  elseif(line STREQUAL "" OR line MATCHES "^#")
    # a comment
  elseif(line MATCHES "^palette( [0-9]+)+$")
    string(REPLACE " " ";" palette "${line}")
    list(REMOVE_AT palette 0)
  elseif(line MATCHES "^colour (.) ([0-9]+)")
    set(character "${CMAKE_MATCH_1}")
    set(index "${CMAKE_MATCH_2}")
    string(HEX "${character}" code)
    if(DEFINED colour_${code})
      fail(${line_number} "the character '${character}' has a colour already")
    endif()
    set(colour_${code} ${index})
  elseif(line STREQUAL "pixels")
    set(in_pixels TRUE)
  else()
    fail(${line_number} "not a palette, colour or pixels line")
  endif()
endforeach()

list(LENGTH palette colours)
list(LENGTH rows height)
if(colours EQUAL 0 OR colours GREATER 256)
  message(FATAL_ERROR "${SOURCE}: the palette needs 1 to 256 greys")
endif()
if(height EQUAL 0)
  message(FATAL_ERROR "${SOURCE}: no pixel rows after 'pixels'")
endif()
list(GET rows 0 first_row)
string(LENGTH "${first_row}" width)

# --- Emit the DIB, one byte at a time.
set(bytes "")
macro(put_le value size)
  set(_v ${value})
  foreach(_i RANGE 1 ${size})
    math(EXPR _b "${_v} & 255")
    list(APPEND bytes ${_b})
    math(EXPR _v "${_v} >> 8")
  endforeach()
endmacro()

math(EXPR row_bytes "(${width} + 3) / 4 * 4")
math(EXPR pad "${row_bytes} - ${width}")
math(EXPR image_bytes "${row_bytes} * ${height}")

put_le(40 4)              # header size
put_le(${width} 4)
put_le(${height} 4)       # positive: bottom row first
put_le(1 2)               # planes
put_le(8 2)               # bits per pixel
put_le(0 4)               # no compression
put_le(${image_bytes} 4)
put_le(2834 4)            # pixels per metre, both ways
put_le(2834 4)
put_le(${colours} 4)      # colours used
put_le(${colours} 4)      # colours important

foreach(grey IN LISTS palette)
  if(grey GREATER 255)
    message(FATAL_ERROR "${SOURCE}: palette value ${grey} is over 255")
  endif()
  list(APPEND bytes ${grey} ${grey} ${grey} 0)   # blue, green, red, reserved
endforeach()

math(EXPR last_row "${height} - 1")
math(EXPR last_column "${width} - 1")
foreach(k RANGE 0 ${last_row})
  math(EXPR y "${last_row} - ${k}")
  list(GET rows ${y} row)
  string(LENGTH "${row}" length)
  # The map is drawn top row first, the DIB stores the bottom row first.
  if(NOT length EQUAL width)
    message(FATAL_ERROR "${SOURCE}: pixel row ${y} is ${length} wide, not ${width}")
  endif()
  foreach(x RANGE 0 ${last_column})
    string(SUBSTRING "${row}" ${x} 1 character)
    string(HEX "${character}" code)
    if(NOT DEFINED colour_${code})
      message(FATAL_ERROR "${SOURCE}: pixel row ${y}, column ${x}: '${character}' has no colour")
    endif()
    if(NOT colour_${code} LESS colours)
      message(FATAL_ERROR "${SOURCE}: '${character}' names palette index ${colour_${code}} of ${colours}")
    endif()
    list(APPEND bytes ${colour_${code}})
  endforeach()
  if(pad GREATER 0)
    foreach(i RANGE 1 ${pad})
      list(APPEND bytes 0)
    endforeach()
  endif()
endforeach()

# --- Write both texts, 16 bytes a line.
get_filename_component(source_name "${SOURCE}" NAME)
set(cxx "// Generated from ${source_name} by make_disk_icon.cmake: the DIB of DiskIcon.\n")
set(rc "${cxx}")
list(LENGTH bytes count)
set(cxx_line "")
set(rc_line "")
set(n 0)
foreach(b IN LISTS bytes)
  math(EXPR hex "${b}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hex}" 2 -1 digits)
  string(LENGTH "${digits}" digit_count)
  if(digit_count EQUAL 1)
    set(digits "0${digits}")
  endif()
  string(APPEND cxx_line "0x${digits}, ")
  string(APPEND rc_line "\\x${digits}")
  math(EXPR n "${n} + 1")
  math(EXPR column "${n} % 16")
  if(column EQUAL 0 OR n EQUAL count)
    string(STRIP "${cxx_line}" cxx_line)
    string(APPEND cxx "${cxx_line}\n")
    if(n EQUAL count)
      string(APPEND rc "\"${rc_line}\"\n")
    else()
      string(APPEND rc "\"${rc_line}\",\n")
    endif()
    set(cxx_line "")
    set(rc_line "")
  endif()
endforeach()

file(WRITE "${CXX_OUT}" "${cxx}")
file(WRITE "${RC_OUT}" "${rc}")
