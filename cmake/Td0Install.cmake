# What cmake --install puts where. Native builds install in the GNU places:
#
#   bin/td0                            the tool (cmake --install --strip strips it)
#   share/bash-completion/completions/td0  its bash completion
#   share/man/man1/td0.1.gz            its manual page, made from docs/td0.md
#   lib/<arch>/libteledisk.so          the plug-in, target td0::plugin, pkg-config td0
#   lib/<arch>/libtd0<layer>.a         the core's layers, targets td0::<layer>
#                                      gathered by td0::core, pkg-config td0-core
#   include/td0/td0_plugin.h           the plug-in's C interface
#   include/td0/<layer>/*.h            the core's headers, in their folders, so that
#                                      their own "stream/..." includes resolve
#   lib/<arch>/cmake/td0/              find_package(td0 CONFIG)
#   lib/<arch>/pkgconfig/td0*.pc
#   share/doc/td0/                     README.md, CHANGELOG.md, LICENSE, docs/*.md
#
# The public C++ interface is the core, whatever td0core links: each of its
# layers installs its archive and every header of its folder. platform/,
# win32/, plugin/ and tools/ stay inside.
#
# A Windows build installs what a host author downloads, flat: teledisk.dll,
# td0_plugin.h, the import library for programs that link the DLL instead
# of loading it (libteledisk.dll.a), README-plugin.txt and CHANGELOG.md.
include(GNUInstallDirs)

set(TD0_DOCS "")
foreach(doc README.md CHANGELOG.md LICENSE)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${doc})
    list(APPEND TD0_DOCS ${PROJECT_SOURCE_DIR}/${doc})
  endif()
endforeach()

if(WIN32)
  # Text for Windows users: CRLF, so that every editor shows its lines.
  configure_file(${PROJECT_SOURCE_DIR}/win32/README-plugin.txt.in
                 ${PROJECT_BINARY_DIR}/README-plugin.txt @ONLY NEWLINE_STYLE CRLF)
  # README-plugin.txt is the host author's part of README.md.
  list(FILTER TD0_DOCS EXCLUDE REGEX "/README\\.md$")
  install(FILES $<TARGET_FILE:td0plugin> $<TARGET_LINKER_FILE:td0plugin> ${PROJECT_SOURCE_DIR}/include/td0_plugin.h
                ${PROJECT_BINARY_DIR}/README-plugin.txt ${TD0_DOCS} DESTINATION .)
  if(TARGET td0)
    # td0.exe, the command line, beside the DLL.
    install(PROGRAMS $<TARGET_FILE:td0> DESTINATION .)
  endif()
  return()
endif()

set(TD0_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/td0)
set(TD0_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/td0)

# The core's layers, lowest first, as td0core lists them.
get_target_property(TD0_CORE_LAYERS td0core INTERFACE_LINK_LIBRARIES)
set(TD0_CORE_LIBS "")
foreach(layer IN LISTS TD0_CORE_LAYERS)
  get_target_property(dir ${layer} SOURCE_DIR)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  install(FILES ${headers} DESTINATION ${TD0_INSTALL_INCLUDEDIR}/${folder})
  string(REGEX REPLACE "^td0" "" name ${layer})
  set_target_properties(${layer} PROPERTIES EXPORT_NAME ${name})
  # A static link names each archive after the ones that use it.
  list(PREPEND TD0_CORE_LIBS -l${layer})
endforeach()
list(JOIN TD0_CORE_LIBS " " TD0_CORE_LIBS)
set_target_properties(td0core PROPERTIES EXPORT_NAME core)
set_target_properties(td0plugin PROPERTIES EXPORT_NAME plugin)

install(TARGETS td0plugin td0core ${TD0_CORE_LAYERS} EXPORT td0Targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${TD0_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/td0_plugin.h DESTINATION ${TD0_INSTALL_INCLUDEDIR})
if(TARGET td0)
  install(TARGETS td0 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Where bash-completion looks for a command's completion when it is first typed.
  install(FILES ${PROJECT_SOURCE_DIR}/tools/td0/completion/td0 DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  # td0(1), made from docs/td0.md (by Python, when there is one) and dated
  # by SOURCE_DATE_EPOCH when set, gzipped as man reads it.
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/td0.md
                 ${PROJECT_SOURCE_DIR}/tools/td0/manpage/make_manpage.py)
    string(TIMESTAMP manpage_date "%Y-%m-%d" UTC)
    set(manpage_dir ${PROJECT_BINARY_DIR}/man)
    file(MAKE_DIRECTORY ${manpage_dir})
    execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/td0/manpage/make_manpage.py
                            ${PROJECT_SOURCE_DIR}/docs/td0.md ${PROJECT_VERSION} ${manpage_date}
                    OUTPUT_FILE ${manpage_dir}/td0.1 COMMAND_ERROR_IS_FATAL ANY)
    file(ARCHIVE_CREATE OUTPUT ${manpage_dir}/td0.1.gz PATHS ${manpage_dir}/td0.1
         FORMAT raw COMPRESSION GZip COMPRESSION_LEVEL 9)
    install(FILES ${manpage_dir}/td0.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(STATUS "No Python: td0(1) is not made or installed")
  endif()
endif()
install(FILES ${TD0_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The longer documents README.md links to, in the folder its links name.
if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/docs)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR}
          FILES_MATCHING PATTERN "*.md")
endif()

# find_package(td0 CONFIG): the targets file finds its prefix from where it lies.
include(CMakePackageConfigHelpers)
install(EXPORT td0Targets NAMESPACE td0:: DESTINATION ${TD0_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/td0Config.cmake.in
                              ${PROJECT_BINARY_DIR}/td0Config.cmake INSTALL_DESTINATION ${TD0_INSTALL_CMAKEDIR})
# Before 1.0 a minor version may change the interfaces.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/td0ConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/td0Config.cmake ${PROJECT_BINARY_DIR}/td0ConfigVersion.cmake
        DESTINATION ${TD0_INSTALL_CMAKEDIR})

# pkg-config: the prefix is the one installed to (--prefix, or the package's
# /usr behind DESTDIR), known only when the install runs.
set(TD0_PC_DIR ${PROJECT_BINARY_DIR}/pkgconfig)
set(TD0_PC_PREFIX "@TD0_PC_PREFIX@")  # kept for the install's own pass
foreach(pc td0 td0-core)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${TD0_PC_DIR}/${pc}.pc.in @ONLY)
  install(CODE "
    set(TD0_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${TD0_PC_DIR}/${pc}.pc.in\" \"${TD0_PC_DIR}/${pc}.pc\" @ONLY)")
  install(FILES ${TD0_PC_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
