# The installed tree as a user of td0 meets it: installs the build into a
# fresh prefix, checks what lies where, compiles every installed header alone
# (td0_plugin.h also as C), then builds tests/consumer against the prefix
# with find_package(td0 CONFIG) and with pkg-config alone, and runs both on
# the bundled samples. Run as:
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK=... -DCXX=... -DCC=... -DGENERATOR=...
#       -DMAKE_PROGRAM=... -DPKG_CONFIG=... -DVERSION=... -P consumer_test.cmake
# or, for a package unpacked into ROOT, with -DPREFIX=ROOT/usr -DSYSROOT=ROOT
# instead of -DBUILD_DIR: its pkg-config files name /usr, which lies below ROOT.
cmake_minimum_required(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${what} failed (${failed}):\n  ${command}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config is missing: scripts/lib/packages.sh lists it")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
if(PREFIX)
  set(prefix ${PREFIX})
else()
  set(prefix ${WORK}/prefix)
  run("the install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --strip)
endif()

# --- what lies where
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
file(GLOB_RECURSE pc_files ${prefix}/td0.pc)
list(FILTER pc_files INCLUDE REGEX "/pkgconfig/td0\\.pc$")
list(LENGTH pc_files found)
if(NOT found EQUAL 1)
  message(FATAL_ERROR "want one td0.pc under ${prefix}, found: ${pc_files}\ninstalled:\n${installed}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
get_filename_component(lib_dir ${pc_dir} DIRECTORY)
file(RELATIVE_PATH lib ${prefix} ${lib_dir})
set(faults "")
foreach(want bin/td0 ${lib}/libteledisk.so ${lib}/pkgconfig/td0-core.pc ${lib}/cmake/td0/td0Config.cmake
             ${lib}/cmake/td0/td0ConfigVersion.cmake ${lib}/libtd0teledisk.a include/td0/td0_plugin.h
             include/td0/teledisk/blob_reader.h include/td0/teledisk/blob_writer.h include/td0/container/container.h
             include/td0/stream/stream.h share/doc/td0/README.md share/doc/td0/CHANGELOG.md)
  if(NOT want IN_LIST installed)
    string(APPEND faults "\n  missing ${want}")
  endif()
endforeach()
# The OS seams, the plug-in's inside and the tool's code are not part of the interface.
foreach(entry IN LISTS installed)
  if(entry MATCHES "^include/td0/(platform|win32|plugin|tools|tests)/")
    string(APPEND faults "\n  internal header installed: ${entry}")
  endif()
endforeach()
if(faults)
  list(JOIN installed "\n  " listing)
  message(FATAL_ERROR "the installed tree is wrong:${faults}\ninstalled:\n  ${listing}")
endif()
run("td0 --version" ${prefix}/bin/td0 --version)
if(NOT out MATCHES "^td0 ${VERSION}\nCopyright \\(c\\) 2026 the td0 authors\nLicence: MIT ")
  message(FATAL_ERROR "the installed td0 --version says: ${out}")
endif()

# --- each installed header compiles alone, and twice in a row
file(GLOB_RECURSE headers RELATIVE ${prefix}/include/td0 ${prefix}/include/td0/*.h)
set(units "")
foreach(header IN LISTS headers)
  string(MAKE_C_IDENTIFIER ${header} name)
  file(WRITE ${WORK}/headers/${name}.cpp "#include \"${header}\"\n#include \"${header}\"\n")
  list(APPEND units ${WORK}/headers/${name}.cpp)
endforeach()
set(warnings -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wno-sign-conversion)
run("compiling each installed header alone"
    ${CXX} -std=c++20 -fsyntax-only ${warnings} -I${prefix}/include/td0 ${units})
file(WRITE ${WORK}/headers/plugin_header.c "#include \"td0_plugin.h\"\n")
run("compiling td0_plugin.h as C"
    ${CC} -std=c99 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -I${prefix}/include/td0
    ${WORK}/headers/plugin_header.c)
list(LENGTH headers header_count)

set(samples ${SOURCE_DIR}/examples/sample.td0 ${SOURCE_DIR}/examples/sample_compressed.td0)
function(run_consumer way program)
  foreach(sample IN LISTS samples)
    run("the consumer (${way}) on ${sample}" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${ARGN} ${program} ${sample})
    if(NOT out MATCHES "of 36 sectors, a [0-9]+-byte DISK blob, the same through the plug-in and the core\n$")
      message(FATAL_ERROR "the consumer (${way}) said: ${out}")
    endif()
  endforeach()
  string(STRIP "${out}" out)
  message(STATUS "${way}: ${out}")
endfunction()

# --- find_package(td0 CONFIG); the package registry could name the build tree instead
run("configuring the consumer"
    ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer -B ${WORK}/config -G ${GENERATOR}
    -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
if(NOT out MATCHES "td0 ${VERSION} from ${prefix}/${lib}/cmake/td0\n")
  message(FATAL_ERROR "find_package did not find td0 ${VERSION} in ${prefix}:\n${out}")
endif()
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK}/config)
# The imported target's run path reaches the installed plug-in.
run_consumer("find_package" ${WORK}/config/td0_consumer "")

# --- pkg-config alone, as a makefile would; only the prefix's files are seen
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pc_dir} PKG_CONFIG_PATH=
    PKG_CONFIG_SYSROOT_DIR=${SYSROOT} ${PKG_CONFIG} --cflags --libs td0 td0-core)
separate_arguments(flags UNIX_COMMAND "${out}")
file(MAKE_DIRECTORY ${WORK}/pkg-config)
run("building the consumer with pkg-config"
    ${CXX} -std=c++20 -Wall -Wextra -Werror ${SOURCE_DIR}/tests/consumer/main.cpp
    -o ${WORK}/pkg-config/td0_consumer ${flags})
run_consumer("pkg-config" ${WORK}/pkg-config/td0_consumer ${lib_dir})

message(STATUS "${header_count} installed headers compile alone; the consumer builds both ways")
