# Linux side of the install rules (cmake/install.cmake): the versioned
# library with its links, the SQLite link beside it, kelmlog's link in bin/,
# the pkg-config file and the CMake package.
include(CMakePackageConfigHelpers)

install(TARGETS kelmevtlog EXPORT kelmevtlogTargets
  LIBRARY DESTINATION ${KELM_HOST_DIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# A host folder of its own (the system layout): the library's soname and
# development links in the library folder lead to it, so that programs link
# and load it by name; the library finds its companions beside its file.
if(NOT KELM_HOST_DIR STREQUAL CMAKE_INSTALL_LIBDIR)
  foreach(_kelm_link libkelmevtlog.so.${PROJECT_VERSION_MAJOR} libkelmevtlog.so)
    file(RELATIVE_PATH _kelm_link_target /prefix/${CMAKE_INSTALL_LIBDIR}
         /prefix/${KELM_HOST_DIR}/libkelmevtlog.so.${PROJECT_VERSION})
    install(CODE "
      set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/${_kelm_link}\")
      file(CREATE_LINK \"${_kelm_link_target}\" \"\${link}\" SYMBOLIC)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")")
  endforeach()
endif()

# The library opens libsqlite3.so.0 in its own folder: a link to the system's,
# unless that folder is the system's library folder itself.
install(CODE "
  set(link \"\${CMAKE_INSTALL_PREFIX}/${KELM_HOST_DIR}/libsqlite3.so.0\")
  if(NOT link STREQUAL \"${KELM_SYSTEM_SQLITE}\")
    file(CREATE_LINK \"${KELM_SYSTEM_SQLITE}\" \"\$ENV{DESTDIR}\${link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${link}\")
  endif()")

# kelmlog runs from the library's folder; bin/ holds a link to it.
file(RELATIVE_PATH _kelm_kelmlog_target /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${KELM_HOST_DIR}/kelmlog)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kelmlog\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"${_kelm_kelmlog_target}\" \"\${link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")")

# pkg-config: the prefix is found from the .pc file's own place, so that the
# tree may be unpacked anywhere.
file(RELATIVE_PATH _kelm_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" _kelm_pc_to_prefix "${_kelm_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kelmevtlog.pc.in ${CMAKE_BINARY_DIR}/kelmevtlog.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kelmevtlog.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# find_package(kelmevtlog CONFIG): the imported target kelmevtlog::kelmevtlog.
set(_kelm_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/kelmevtlog)
install(EXPORT kelmevtlogTargets NAMESPACE kelmevtlog:: DESTINATION ${_kelm_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kelmevtlogConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kelmevtlogConfig.cmake INSTALL_DESTINATION ${_kelm_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kelmevtlogConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kelmevtlogConfig.cmake ${CMAKE_BINARY_DIR}/kelmevtlogConfigVersion.cmake
  DESTINATION ${_kelm_cmake_dir})
