# kelmlog's manual pages and shell completion, made from the built program's
# --help (scripts/kelmlog-pages.sh) after each build of it, into pages/ of
# the build: only where the build's kelmlog runs here (not the cross build)
# and once per source tree (not again in the sanitizer build).
if(CMAKE_CROSSCOMPILING OR WIN32 OR KELM_SANITIZE)
  return()
endif()
set(KELM_PAGES_DIR ${CMAKE_BINARY_DIR}/pages)
set(_kelm_pages_script ${PROJECT_SOURCE_DIR}/scripts/kelmlog-pages.sh)
file(GLOB _kelm_pages_awk ${PROJECT_SOURCE_DIR}/scripts/help-*.awk)
add_custom_command(OUTPUT ${KELM_PAGES_DIR}/stamp
  COMMAND sh ${_kelm_pages_script} $<TARGET_FILE:kelmlog> ${KELM_PAGES_DIR} ${PROJECT_VERSION}
  COMMAND ${CMAKE_COMMAND} -E touch ${KELM_PAGES_DIR}/stamp
  DEPENDS kelmlog ${_kelm_pages_script} ${_kelm_pages_awk}
  COMMENT "Making kelmlog's manual pages and shell completion from its --help" VERBATIM)
add_custom_target(kelmlog_pages ALL DEPENDS ${KELM_PAGES_DIR}/stamp)
