# The system layout's own files (cmake/install.cmake): the systemd unit of
# kelmlog forward with an example of its configuration, and the Debian
# package that CPack makes of the install (cpack -G DEB in the build folder).
if(NOT KELM_DATA_DIR)
  message(FATAL_ERROR "KELM_INSTALL_LAYOUT=system needs KELM_DATA_DIR (the library's folder is the system's)")
endif()
string(REGEX REPLACE "/+$" "" KELM_DATA_FOLDER "${KELM_DATA_DIR}")
set(KELM_CONFIG_DIR /etc/kelmevtlog)
set(KELM_DOC_DIR ${CMAKE_INSTALL_PREFIX}/${_kelm_doc_dir})
set(KELM_BIN ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kelmlog)
set(_kelm_debian ${CMAKE_BINARY_DIR}/debian)
foreach(file kelmlog-forward@.service postinst postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${file}.in ${_kelm_debian}/${file} @ONLY)
endforeach()
install(FILES ${_kelm_debian}/kelmlog-forward@.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/forward.conf DESTINATION ${_kelm_doc_dir}/examples)
# Debian's copyright file: the project's terms, then those of the others'
# work that the package holds.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE _kelm_licence)
file(READ ${PROJECT_SOURCE_DIR}/THIRD-PARTY _kelm_third_party)
file(WRITE ${_kelm_debian}/copyright "${_kelm_licence}\n${_kelm_third_party}")
install(FILES ${_kelm_debian}/copyright DESTINATION ${_kelm_doc_dir})

# The Debian package: kelmevtlog_VERSION_ARCH.deb. SQLite is opened at run
# time, so its package is stated; the rest dpkg-shlibdeps finds. The debug
# files stay out of it (cmake/deb_symbols.cmake moves them aside).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelmevtlog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "the owners of kelmevtlog")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "event logger of the security suite, with its command-line program kelmlog")
set(CPACK_PACKAGE_DESCRIPTION "The library records the suite's events into one SQLite database shared by
all processes and reads them back; kelmlog writes, shows, follows, forwards
(syslog, TCP, UDP, the journal) and maintains them.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0 (>= 3.7.15), passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_kelm_debian}/postinst ${_kelm_debian}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# cpack -D CPACK_KELM_SYMBOLS_DIR=FOLDER names where they go.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_symbols.cmake)
set(CPACK_KELM_SYMBOLS_DIR ${CMAKE_BINARY_DIR}/deb-symbols)
include(CPack)
