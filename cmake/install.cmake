# What `cmake --install` puts where, on both builds.
#
# The library finds its text table, its message modules and the SQLite
# library in its own folder, and kelmlog finds the library in its own folder,
# so these lie together in one folder, the host folder:
#   Windows  bin/          kelmevtlog.dll, its import libraries (libkelmevtlog.dll.a
#                          for MinGW, kelmevtlog.lib for MSVC) and kelmevtlog.def,
#                          sqlite3.dll, kelmlog.exe, txtres.dll and the modules
#   Linux    lib/          libkelmevtlog.so.MAJOR.MINOR.PATCH and its links,
#                          libsqlite3.so.0 (a link to the system's), kelmlog,
#                          txtres.dll and the modules; pkgconfig/kelmevtlog.pc and
#                          cmake/kelmevtlog/ (find_package(kelmevtlog CONFIG))
#            bin/kelmlog   a link to lib/kelmlog
#   both     include/kelmevtlog.h; README.md, LICENSE and THIRD-PARTY at the top
#   Linux    share/man/man1/ (kelmlog's pages), bash and zsh completion
# With KELM_INSTALL_LAYOUT=system (the Debian package, prefix /usr) the Linux
# host folder is lib/<multiarch>/kelmevtlog/, with the library's soname and
# development links in lib/<multiarch>/; the documents go to
# share/doc/kelmevtlog/, and a systemd unit runs kelmlog forward.
# Every shipped binary is stripped at install; its debug information goes
# into NAME.debug beside it, which the binary names in its .gnu_debuglink.
include(GNUInstallDirs)

set(KELM_INSTALL_LAYOUT folder CACHE STRING "folder: all in one host folder; system: the Debian package's")
set_property(CACHE KELM_INSTALL_LAYOUT PROPERTY STRINGS folder system)
if(WIN32)
  set(KELM_HOST_DIR ${CMAKE_INSTALL_BINDIR})
elseif(KELM_INSTALL_LAYOUT STREQUAL "system")
  set(KELM_HOST_DIR ${CMAKE_INSTALL_LIBDIR}/kelmevtlog)
else()
  set(KELM_HOST_DIR ${CMAKE_INSTALL_LIBDIR})
endif()

if(KELM_INSTALL_LAYOUT STREQUAL "system")
  set(_kelm_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kelmevtlog)
else()
  set(_kelm_doc_dir .)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY
  DESTINATION ${_kelm_doc_dir})

install(FILES ${PROJECT_SOURCE_DIR}/include/kelmevtlog.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The staged text table and message modules of the sample sources.
get_property(_kelm_modules GLOBAL PROPERTY KELM_STRING_MODULES)
list(FILTER _kelm_modules INCLUDE REGEX "^${KELM_STAGE_DIR}/")
install(FILES ${_kelm_modules} DESTINATION ${KELM_HOST_DIR})

install(TARGETS kelmlog RUNTIME DESTINATION ${KELM_HOST_DIR})

# Binaries to strip: "executable:FILE" or "library:FILE", FILE in the host folder.
set(_kelm_stripped executable:$<TARGET_FILE_NAME:kelmlog> library:$<TARGET_FILE_NAME:kelmevtlog>)

if(WIN32)
  install(FILES $<TARGET_FILE:kelmevtlog> $<TARGET_FILE:sqlite3> DESTINATION ${KELM_HOST_DIR})
  list(APPEND _kelm_stripped library:$<TARGET_FILE_NAME:sqlite3>)
  include(${CMAKE_CURRENT_LIST_DIR}/import_libraries.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/install_posix.cmake)
endif()
if(TARGET kelmlog_pages)
  install(DIRECTORY ${KELM_PAGES_DIR}/man1 DESTINATION ${CMAKE_INSTALL_MANDIR})
  install(FILES ${KELM_PAGES_DIR}/bash-completion/kelmlog DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${KELM_PAGES_DIR}/zsh/_kelmlog DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
endif()
if(KELM_INSTALL_LAYOUT STREQUAL "system" AND NOT WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/install_system.cmake)
endif()

install(CODE "
  set(KELM_OBJCOPY \"${CMAKE_OBJCOPY}\")
  set(KELM_OBJDUMP \"${CMAKE_OBJDUMP}\")
  set(KELM_SPLIT_DIR \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KELM_HOST_DIR}\")
  set(KELM_SPLIT_FILES \"${_kelm_stripped}\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/split_debug.cmake\")")
