# One CTest entry per GoogleTest suite, so that `ctest -j` spreads a test
# program's suites over the cores and its report shows each suite's time.
#
# The suites are read from the program's sources when the build is
# configured: TEST, TEST_F and TYPED_TEST give a suite of their first
# argument, TEST_P and TYPED_TEST_P one per INSTANTIATE_..._SUITE_P of it
# (named Prefix/Suite). A new suite needs nothing more than its TEST_F lines
# (the build configures itself again when a source changes); a new source
# file is picked up by the glob that lists the program's sources.
#
# Every entry's filter is recorded, and kelm_add_suite_check adds a test that
# the entries of a program together run each of its cases exactly once,
# leaving out only the cases named as not run by the test command.

# The run filter of a suite: Suite.* for its cases, Suite/* for a typed
# suite's (one suite Suite/N for each type).
function(kelm_suite_filter out suite macro)
  if(macro MATCHES "TYPED_TEST")
    set(${out} "${suite}/*" PARENT_SCOPE)
  else()
    set(${out} "${suite}.*" PARENT_SCOPE)
  endif()
endfunction()

# The run filters of the suites in the given sources, one per suite, sorted.
function(kelm_gtest_suite_filters out)
  set(filters)
  set(space "[ \t\r\n]*")
  set(name "[A-Za-z_][A-Za-z0-9_]*")
  # An edit of a source configures the build again, so that a new suite has
  # its entry at the next build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
  foreach(source ${ARGN})
    file(READ ${source} text)
    # A line break before each macro, so that a match begins a line.
    string(REGEX MATCHALL "\n[ \t]*(TEST|TEST_F|TYPED_TEST)\\(${space}${name}" plain "\n${text}")
    string(REGEX MATCHALL "\nINSTANTIATE_(TEST|TYPED_TEST)_SUITE_P\\(${space}${name}${space},${space}${name}"
           instances "\n${text}")
    foreach(hit ${plain} ${instances})
      if(hit MATCHES "([A-Z_]+)\\(${space}(${name})$")
        set(suite "${CMAKE_MATCH_2}")
      elseif(hit MATCHES "([A-Z_]+)\\(${space}(${name})${space},${space}(${name})$")
        set(suite "${CMAKE_MATCH_2}/${CMAKE_MATCH_3}")  # Prefix/Suite
      endif()
      kelm_suite_filter(filter "${suite}" "${CMAKE_MATCH_1}")
      list(APPEND filters "${filter}")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES filters)
  list(SORT filters)
  set(${out} ${filters} PARENT_SCOPE)
endfunction()

# A test entry that runs TARGET's cases matching FILTER (a --gtest_filter);
# the filter is recorded for the program's coverage check.
function(kelm_add_filtered_test name target filter)
  add_test(NAME ${name} COMMAND ${target} --gtest_brief=1 --gtest_filter=${filter})
  set_property(GLOBAL APPEND PROPERTY KELM_SUITE_FILTERS_${target} "${filter}")
endfunction()

# kelm_add_suite_tests(PREFIX TARGET SOURCES files... [SKIP regex] [EXCLUDE patterns])
# One entry PREFIX.Suite per suite of the sources. Suites whose filter matches
# SKIP get no entry (they run in entries of their own, or only in the long
# run); EXCLUDE (':'-separated patterns) leaves cases out of every entry.
# Sets PREFIX_TESTS in the caller: the names of the entries.
function(kelm_add_suite_tests prefix target)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "SKIP;EXCLUDE" "SOURCES")
  kelm_gtest_suite_filters(filters ${arg_SOURCES})
  set(negative "")
  if(arg_EXCLUDE)
    set(negative "-${arg_EXCLUDE}")
  endif()
  set(names)
  foreach(filter ${filters})
    if(arg_SKIP AND filter MATCHES "${arg_SKIP}")
      continue()
    endif()
    string(REGEX REPLACE "\\.\\*$|/\\*$" "" suite "${filter}")
    string(REPLACE "/" "." suite "${suite}")
    kelm_add_filtered_test(${prefix}.${suite} ${target} "${filter}${negative}")
    list(APPEND names ${prefix}.${suite})
  endforeach()
  set(${prefix}_TESTS ${names} PARENT_SCOPE)
endfunction()

# kelm_add_suite_check(NAME TARGET [NOT_RUN filter]): a test that the
# entries recorded for TARGET run each of its cases exactly once, that no
# entry's filter runs nothing, and that only the cases NOT_RUN matches are
# left out.
function(kelm_add_suite_check name target)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "NOT_RUN" "")
  get_property(filters GLOBAL PROPERTY KELM_SUITE_FILTERS_${target})
  set(list_file ${CMAKE_BINARY_DIR}/suite-filters/${target}.txt)
  string(REPLACE ";" "\n" lines "${filters}")
  file(WRITE ${list_file} "${lines}\n")
  set(program $<TARGET_FILE:${target}>)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  else()
    set(emulator "")
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} "-DEMULATOR=${emulator}" -DFILTERS=${list_file}
            "-DNOT_RUN=${arg_NOT_RUN}" -P ${KELM_SUITE_CHECK_SCRIPT})
endfunction()

set(KELM_SUITE_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_suite_filters.cmake)

# On POSIX the database lock is a file in the folder KELMEVTLOG_LOCK_DIR
# names: each of these entries gets a folder of its own under BASE, so that
# suites running side by side never wait on each other's lock (on Windows the
# lock is one named mutex for all, whatever the folder).
function(kelm_lock_folder_per_test base)
  foreach(test ${ARGN})
    file(MAKE_DIRECTORY ${base}/${test})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "KELMEVTLOG_LOCK_DIR=${base}/${test}")
  endforeach()
endfunction()

# Under Wine, each test of the calling folder needs the fixture that starts
# Wine's server first (see cmake/wine-start.sh); called at a folder's end.
function(kelm_tests_need_wine)
  if(NOT WIN32)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM tests wine_start)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED wine)
  endif()
endfunction()
