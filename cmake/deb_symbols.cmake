# Run by CPack after the install into its staging folder, before the Debian
# package is made: moves the debug files (NAME.debug beside each binary) to
# CPACK_KELM_SYMBOLS_DIR, at the same places, for the symbols archive.
file(REMOVE_RECURSE "${CPACK_KELM_SYMBOLS_DIR}")
foreach(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
  file(GLOB_RECURSE debug_files RELATIVE "${root}" "${root}/*.debug")
  foreach(file ${debug_files})
    get_filename_component(folder "${CPACK_KELM_SYMBOLS_DIR}/${file}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(RENAME "${root}/${file}" "${CPACK_KELM_SYMBOLS_DIR}/${file}")
  endforeach()
endforeach()
