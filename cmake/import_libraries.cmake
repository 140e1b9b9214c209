# Windows side of the install rules (cmake/install.cmake): the import
# libraries of kelmevtlog.dll, both made from src/kelmevtlog.def so that they
# name the DLL's exports as it has them. libkelmevtlog.dll.a is GNU dlltool's
# archive for MinGW's linker; kelmevtlog.lib is llvm-dlltool's, in the short
# import format of Microsoft's lib.exe, for MSVC's linker.
find_program(KELM_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(_kelm_def ${PROJECT_SOURCE_DIR}/src/kelmevtlog.def)
set(KELM_IMPORT_LIB_DIR ${CMAKE_BINARY_DIR}/import-libraries)
set(KELM_MINGW_IMPORT_LIB ${KELM_IMPORT_LIB_DIR}/libkelmevtlog.dll.a)
set(KELM_MSVC_IMPORT_LIB ${KELM_IMPORT_LIB_DIR}/kelmevtlog.lib)
# GNU dlltool names its internal symbols after the output path: a bare file
# name keeps the build's folder out of them.
file(MAKE_DIRECTORY ${KELM_IMPORT_LIB_DIR})
add_custom_command(OUTPUT ${KELM_MINGW_IMPORT_LIB} ${KELM_MSVC_IMPORT_LIB}
  COMMAND ${CMAKE_DLLTOOL} --input-def ${_kelm_def} --dllname kelmevtlog.dll
          --output-lib libkelmevtlog.dll.a
  COMMAND ${KELM_LLVM_DLLTOOL} -m i386 -d ${_kelm_def} -D kelmevtlog.dll -l kelmevtlog.lib
  WORKING_DIRECTORY ${KELM_IMPORT_LIB_DIR}
  DEPENDS ${_kelm_def} VERBATIM)
add_custom_target(kelm_import_libraries ALL DEPENDS ${KELM_MINGW_IMPORT_LIB} ${KELM_MSVC_IMPORT_LIB})
install(FILES ${KELM_MINGW_IMPORT_LIB} ${KELM_MSVC_IMPORT_LIB} ${_kelm_def} DESTINATION ${KELM_HOST_DIR})
