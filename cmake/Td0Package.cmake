# The downloads, made by CPack from what cmake --install puts in place
# (Td0Install.cmake): a Windows build gives td0-VERSION-win32.zip, a native
# one the Debian package td0_VERSION_ARCH.deb. scripts/package builds both in
# their own trees with the package presets and collects them in dist/.
set(CPACK_PACKAGE_NAME td0)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${TD0_VENDOR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${TD0_SUMMARY})
# Who answers for the package. A placeholder until the project names someone.
set(TD0_PACKAGE_CONTACT "td0 maintainers <maintainers@td0.invalid>" CACHE STRING
    "Maintainer of the packages, as NAME <ADDRESS>")
set(CPACK_PACKAGE_CONTACT ${TD0_PACKAGE_CONTACT})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_SOURCE_GENERATOR "")  # the source tarball is git archive's (scripts/package)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME td0-${PROJECT_VERSION}-win32)
  # The files unpack into a folder of that name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_PACKAGE_DESCRIPTION
      "td0 reads and writes Teledisk floppy disk images (*.TD0), plain and
compressed (LZSS-Huffman, LZW), of format versions 1.0 to 2.1.
.
This package holds the td0 command (info, check, convert, extract,
preview), the native plug-in library libteledisk.so that emulator hosts
load with its C header td0_plugin.h, and the portable C++20 core as static
libraries with their headers, for pkg-config (td0, td0-core) and CMake
(find_package(td0)).")
  # dpkg-shlibdeps (dpkg-dev) works out Depends from the binaries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The plug-in lies in the loader's directories, so the package triggers
  # ldconfig (CPack also calls it from postinst and postrm).
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
  # Install as /usr with DESTDIR, so that the pkg-config files name /usr.
  set(CPACK_SET_DESTDIR ON)
endif()
include(CPack)

# What a Debian package carries beside the project's docs: the copyright file
# and the changelog in Debian's form, dated by SOURCE_DATE_EPOCH when set.
option(TD0_PACKAGE_DEBIAN "Install the Debian copyright and changelog files" OFF)
if(TD0_PACKAGE_DEBIAN AND NOT WIN32)
  set(debian_dir ${PROJECT_BINARY_DIR}/debian)
  string(TIMESTAMP TD0_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  # The licence's paragraphs from LICENSE (after its title and copyright
  # line), in the copyright file's form: each line indented, blank lines " .".
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
  list(SUBLIST licence_lines 4 -1 licence_lines)
  set(TD0_LICENSE_PARAGRAPHS "")
  foreach(line IN LISTS licence_lines)
    if(line STREQUAL "")
      set(line ".")
    endif()
    string(APPEND TD0_LICENSE_PARAGRAPHS " ${line}\n")
  endforeach()
  string(REGEX REPLACE "\n$" "" TD0_LICENSE_PARAGRAPHS "${TD0_LICENSE_PARAGRAPHS}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${debian_dir}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${debian_dir}/changelog @ONLY)
  file(ARCHIVE_CREATE OUTPUT ${debian_dir}/changelog.gz PATHS ${debian_dir}/changelog
       FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
  install(FILES ${debian_dir}/copyright ${debian_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
