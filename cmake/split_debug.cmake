# Run at install time: moves the debug information of each installed binary
# into FILE.debug beside it, strips the binary and links it to that file by
# name (.gnu_debuglink), so that a debugger still finds its symbols.
# KELM_SPLIT_FILES holds "executable:FILE" or "library:FILE" (a library keeps
# the symbols that its relocations need) for files in KELM_SPLIT_DIR.
foreach(entry ${KELM_SPLIT_FILES})
  string(REGEX REPLACE ":.*" "" kind "${entry}")
  string(REGEX REPLACE "^[a-z]+:" "" name "${entry}")
  set(file "${KELM_SPLIT_DIR}/${name}")
  # A binary installed earlier and left as it was is split already.
  execute_process(COMMAND "${KELM_OBJDUMP}" -h "${file}" OUTPUT_VARIABLE sections COMMAND_ERROR_IS_FATAL ANY)
  if(sections MATCHES "\\.gnu_debuglink")
    continue()
  endif()
  if(kind STREQUAL "library")
    set(strip --strip-unneeded)
  else()
    set(strip --strip-all)
  endif()
  message(STATUS "Splitting debug information: ${file}.debug")
  # objcopy stamps a PE header it rewrites with SOURCE_DATE_EPOCH, else the
  # current time: the sources' time where the caller gives it (the same for
  # every build of a commit), else the binary's own time keeps a package of
  # one build the same.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(built $ENV{SOURCE_DATE_EPOCH})
  else()
    file(TIMESTAMP "${file}" built "%s" UTC)
  endif()
  set(objcopy "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=${built} "${KELM_OBJCOPY}")
  execute_process(COMMAND ${objcopy} --only-keep-debug "${file}" "${file}.debug" COMMAND_ERROR_IS_FATAL ANY)
  file(CHMOD "${file}.debug" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND ${objcopy} ${strip} "--add-gnu-debuglink=${file}.debug" "${file}"
                  COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${file}.debug")
endforeach()
