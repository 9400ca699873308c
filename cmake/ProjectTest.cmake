# Test programs and their data.
#
# project_test(<name> SOURCES <files...> [LIBS <targets...>] [FIXTURES <names...>] [DISPLAY]
#              [ARGS <arguments...>])
#   One GoogleTest program, registered as one CTest test (run with ARGS,
#   e.g. a --gtest_filter leaving out tests that other entries run in an
#   environment of their own). On the win64 build
#   CTest starts it through the wine wrapper (CMAKE_CROSSCOMPILING_EMULATOR);
#   on win32 it is compiled only. DISPLAY marks programs that open windows.
#
# project_fixture(<name> SCRIPT <script> [DEPENDS <fixtures...>])
#   A shell script run on the Linux side before the tests that name it in
#   FIXTURES; it makes test images with the independent tools into
#   ${KV_TESTDATA}/<name>, which it receives as its first argument.

set(KV_TESTDATA ${CMAKE_BINARY_DIR}/testdata)

# Seconds one test program or fixture script may take before CTest stops it
# as hung. The slowest ones take about three minutes on two busy cores.
set(KV_TEST_TIMEOUT 900)

# One precompiled header for every test program: GoogleTest's headers are
# most of what a test file costs to compile (CI has two cores).
# GCC loses the system-header mark of headers inside a precompiled header,
# so its flow-based warnings fire inside the standard library and the
# Windows headers there; test programs go without those four.
add_library(kv_test_options INTERFACE)
target_compile_options(kv_test_options INTERFACE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
# Test code is compiled without optimisation (the code under test keeps its
# build's flags): GoogleTest's expanded bodies are slow to optimise.
target_compile_options(kv_test_options INTERFACE -O0)
# Test files are compiled in batches; GoogleTest's test classes derive from
# fixtures in anonymous namespaces, which GCC reports once the file is
# included into a batch.
target_compile_options(kv_test_options INTERFACE -Wno-subobject-linkage)
# The host build checks the program's code with the sanitizers; the tests'
# own code keeps AddressSanitizer but not UndefinedBehaviorSanitizer, whose
# checks make up about a third of what a test file costs to compile.
if(NOT WIN32)
  target_compile_options(kv_test_options INTERFACE -fno-sanitize=undefined)
endif()
# The shipped build has no test programs and makes no header for them.
if(KV_BUILD_TESTS)
  add_library(kv_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/TestPch.cpp)
  target_link_libraries(kv_test_pch PRIVATE kv_options kv_test_options GTest::gtest)
  target_precompile_headers(kv_test_pch PRIVATE
    <gtest/gtest.h> <cstdint> <cstring> <memory> <string> <vector> <functional> <algorithm>)
endif()

function(project_test name)
  cmake_parse_arguments(T "DISPLAY" "" "SOURCES;LIBS;FIXTURES;ARGS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE kv_options kv_test_options ${T_LIBS} test_support test_watchdog GTest::gmock GTest::gtest)
  target_precompile_headers(${name} REUSE_FROM kv_test_pch)
  if(NOT KV_RUN_TESTS)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
  set(env "TZ=UTC" "KV_TESTDATA=${KV_TESTDATA}" "KV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  # The program's documents folder (the default of its backups, images,
  # scan results, recovered files and sessions) is one of the test
  # program's own, emptied after each test (TestDocuments.cpp): no test
  # leaves a file in the user's documents nor finds one an earlier run left.
  # Under wine the prefix's documents folder is %KV_DOCUMENTS%
  # (tools/wine-run); on Linux the program takes the home folder.
  set(documents ${KV_TESTDATA}/documents/${name})
  if(WIN32)
    string(REPLACE "/" "\\" native "Z:${documents}")
    list(APPEND env "KV_DOCUMENTS=${native}")
  else()
    list(APPEND env "KV_DOCUMENTS=${documents}" "HOME=${documents}")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${KV_TEST_TIMEOUT})
  if(T_DISPLAY)
    list(APPEND env "KV_NEEDS_DISPLAY=1")
    # Programs that open windows share one desktop and with it the active
    # window and the keyboard focus, which a window shown by another program
    # takes away: they run one at a time.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  if(T_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
endfunction()

function(project_fixture name)
  cmake_parse_arguments(F "" "SCRIPT" "DEPENDS" ${ARGN})
  if(NOT KV_RUN_TESTS)
    return()
  endif()
  add_test(NAME fixture_${name}
    COMMAND bash ${F_SCRIPT} ${KV_TESTDATA}/${name})
  set_tests_properties(fixture_${name} PROPERTIES
    FIXTURES_SETUP ${name} ENVIRONMENT "TZ=UTC" TIMEOUT ${KV_TEST_TIMEOUT})
  if(F_DEPENDS)
    set_tests_properties(fixture_${name} PROPERTIES FIXTURES_REQUIRED "${F_DEPENDS}")
  endif()
endfunction()
