# Copies a built target's file into the staged folder after each build; a
# versioned shared library gets its SONAME and its bare name there too, as
# links to the file.
function(kelm_stage target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${KELM_STAGE_DIR}/
    VERBATIM)
  get_target_property(soversion ${target} SOVERSION)
  if(NOT soversion STREQUAL "soversion-NOTFOUND" AND NOT WIN32)
    foreach(link TARGET_SONAME_FILE_NAME TARGET_LINKER_FILE_NAME)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E rm -f ${KELM_STAGE_DIR}/$<${link}:${target}>
        COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE_NAME:${target}>
                ${KELM_STAGE_DIR}/$<${link}:${target}>
        VERBATIM)
    endforeach()
  endif()
endfunction()

# A module of numbered strings made from an .rc file, as testdata/NAME.dll in
# the build folder (and in the staged folder with STAGE). Windows: a
# resource-only DLL built by windres (UTF-8 source) and linked without entry
# point. POSIX: the .rc text itself under the .dll name, which the POSIX
# module reader parses. With CONFIGURE the .rc is first filled in by
# configure_file(@ONLY). The modules are collected into KELM_STRING_MODULES.
function(kelm_string_module name rc)
  cmake_parse_arguments(ARG "STAGE;CONFIGURE" "" "" ${ARGN})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${rc})
  if(ARG_CONFIGURE)
    configure_file(${source} ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  endif()
  set(dll ${CMAKE_BINARY_DIR}/testdata/${name}.dll)
  if(WIN32)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/${name}.res.o)
    # Linked in its folder under its bare name: the linker derives the DLL's
    # preferred base address from the output name, which must not hold the
    # build's path (the same bytes from any checkout folder).
    add_custom_command(OUTPUT ${dll}
      COMMAND ${CMAKE_RC_COMPILER} -c 65001 -O coff -i ${source} -o ${obj}
      COMMAND ${CMAKE_C_COMPILER} -shared -nostdlib -s -Wl,-e,0 -o ${name}.dll ${obj}
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/testdata
      DEPENDS ${source} VERBATIM)
  else()
    add_custom_command(OUTPUT ${dll}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dll}
      DEPENDS ${source} VERBATIM)
  endif()
  set(outputs ${dll})
  if(ARG_STAGE)
    set(staged ${KELM_STAGE_DIR}/${name}.dll)
    add_custom_command(OUTPUT ${staged}
      COMMAND ${CMAKE_COMMAND} -E copy ${dll} ${staged}
      DEPENDS ${dll} VERBATIM)
    list(APPEND outputs ${staged})
  endif()
  set_property(GLOBAL APPEND PROPERTY KELM_STRING_MODULES ${outputs})
endfunction()
