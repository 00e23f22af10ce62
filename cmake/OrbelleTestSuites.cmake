# Run by ctest as it starts (a test include file): registers one test per GoogleTest suite of the
# binary ${ORBELLE_SUITES_BINARY}, run in a process of its own with its suite's filter. A process
# of a sanitizer build costs most of a second before its first test (registering the globals of the
# whole app, then the leak check at exit); one per suite instead of one per test keeps that cost
# to a few minutes of the run on a small machine. Every test of every suite runs.
if(NOT EXISTS "${ORBELLE_SUITES_BINARY}")
    add_test(orbelle_suites_missing "${ORBELLE_SUITES_BINARY}")
    return()
endif()
# Listed without a display and without the leak check; ctest's own environment is left as it was.
set(saved_platform "$ENV{QT_QPA_PLATFORM}")
set(saved_asan "$ENV{ASAN_OPTIONS}")
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(
    COMMAND "${ORBELLE_SUITES_BINARY}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    RESULT_VARIABLE status
    TIMEOUT 120)
set(ENV{QT_QPA_PLATFORM} "${saved_platform}")
set(ENV{ASAN_OPTIONS} "${saved_asan}")
if(NOT status EQUAL 0)
    message(WARNING "could not list the tests of ${ORBELLE_SUITES_BINARY}: ${status}")
    add_test(orbelle_suites_unlisted "${ORBELLE_SUITES_BINARY}" --gtest_list_tests)
    return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # Suites start at the left margin ("Prefix/Suite.  # TypeParam = ..."); their tests are indented.
    if(line MATCHES "^([^ #][^ ]*)\\.")
        set(suite "${CMAKE_MATCH_1}")
        add_test("${suite}" "${ORBELLE_SUITES_BINARY}" "--gtest_filter=${suite}.*")
        set_tests_properties("${suite}" PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endforeach()
