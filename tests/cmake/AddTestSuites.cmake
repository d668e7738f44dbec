# Run by CTest before the tests (see TestSuites.cmake): lists the test program's tests and
# writes the add_test() calls of its entries into OUTPUT.

# The entry of the suite just listed, unless its tests have entries of their own.
macro(narlo_suite_entry)
  if(NOT suite STREQUAL "" AND each_test EQUAL -1)
    string(APPEND script "add_test([==[${suite}]==] [==[${arg_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
                         "set_tests_properties([==[${suite}]==] PROPERTIES COST ${count} ${properties})\n")
  endif()
endmacro()

function(narlo_write_test_suites)
  cmake_parse_arguments(arg "" "PROGRAM;OUTPUT" "EACH_TEST;PROPERTIES" ${ARGN})
  execute_process(COMMAND "${arg_PROGRAM}" --gtest_list_tests
                  TIMEOUT 60
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE errors
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${arg_PROGRAM} failed (${result}):\n${errors}${listing}")
  endif()

  # A program that ran tests and skipped every one of them exits with 77 (tests/support/testrun.h).
  set(properties "SKIP_RETURN_CODE 77")
  foreach(word IN LISTS arg_PROPERTIES)
    string(APPEND properties " [==[${word}]==]")
  endforeach()

  # Names hold letters, digits, '_' and '/' only: whatever else a line holds (the printed
  # parameter after '#') is dropped before the lines become a list.
  string(REGEX REPLACE "[][;]" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")

  # A first run knows no times yet, and starts the entries of highest COST first: the tests
  # of real time before all, then the suites by their number of tests.
  set(script "")
  set(suites "")
  set(suite "")
  set(count 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+)\\.( |$)")
      narlo_suite_entry()
      set(suite "${CMAKE_MATCH_1}")
      set(count 0)
      list(APPEND suites "${suite}")
      list(FIND arg_EACH_TEST "${suite}" each_test)
    elseif(line MATCHES "^  ([A-Za-z0-9_/]+)( |$)")
      math(EXPR count "${count} + 1")
      if(NOT each_test EQUAL -1)
        set(name "${suite}.${CMAKE_MATCH_1}")
        string(APPEND script "add_test([==[${name}]==] [==[${arg_PROGRAM}]==] [==[--gtest_filter=${name}]==])\n"
                             "set_tests_properties([==[${name}]==] PROPERTIES COST 1000 ${properties})\n")
      endif()
    endif()
  endforeach()
  narlo_suite_entry()
  if(NOT suites)
    message(FATAL_ERROR "${arg_PROGRAM} lists no test:\n${listing}")
  endif()
  foreach(suite IN LISTS arg_EACH_TEST)
    list(FIND suites "${suite}" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "${arg_PROGRAM} has no test suite ${suite}")
    endif()
  endforeach()
  file(WRITE "${arg_OUTPUT}" "${script}")
endfunction()
