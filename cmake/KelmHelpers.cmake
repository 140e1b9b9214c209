# Copies a built target's file into the staged folder after each build.
function(kelm_stage target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${KELM_STAGE_DIR}/
    VERBATIM)
endfunction()
