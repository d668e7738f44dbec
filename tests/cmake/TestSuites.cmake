# One CTest entry per test suite of a GoogleTest program: the suite's tests run one after the
# other in one process, which starts the program and its application object once for all of
# them. `ctest -R Suite` runs a suite; a single test of it runs with the program's
# --gtest_filter=Suite.Test.
#
#   narlo_add_test_suites(<target>
#                         [EACH_TEST <suite>...]
#                         [PROPERTIES <name> <value>...])
#
# EACH_TEST: suites whose tests each get an entry (and a process) of their own, named
# Suite.Test: tests that take seconds of real time each (real playback, a station's pace),
# so that they run side by side, or a test that must not share its process with any other.
# These entries are started first. PROPERTIES: test properties of every entry.
#
# The suites are listed when CTest starts (as gtest_discover_tests' PRE_TEST mode does), so a
# test added to a program needs no new CMake run.
set(NARLO_TEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/AddTestSuites.cmake")

function(narlo_add_test_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EACH_TEST;PROPERTIES")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${base}_suites.cmake\" OR\n"
    "     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
    "     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     NOT \"${base}_suites.cmake\" IS_NEWER_THAN \"${NARLO_TEST_SUITES_SCRIPT}\")\n"
    "    include(\"${NARLO_TEST_SUITES_SCRIPT}\")\n"
    "    narlo_write_test_suites(\n"
    "      PROGRAM [==[$<TARGET_FILE:${target}>]==]\n"
    "      OUTPUT [==[${base}_suites.cmake]==]\n"
    "      EACH_TEST [==[${arg_EACH_TEST}]==]\n"
    "      PROPERTIES [==[${arg_PROPERTIES}]==])\n"
    "  endif()\n"
    "  include(\"${base}_suites.cmake\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
