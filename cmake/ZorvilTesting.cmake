# zorvil_add_test(NAME name SOURCES ... LIBS ... [QT] [LABELS ...] [TIMEOUT s] [EACH CASE|ROW])
# GoogleTest tests by default; QT marks a Qt Test executable, run on the offscreen platform.
# EACH CASE makes every GoogleTest test, or every Qt Test function, a ctest test of its own, named
# name.Suite.Test or name.function, so that ctest runs them side by side; EACH ROW (Qt Test) goes
# down to the data rows, name.function:row. The cases are listed from the built executable when
# ctest starts (cmake/ZorvilTestCases.cmake); TIMEOUT then bounds each case.
#
# Under AddressSanitizer every test runs with leak detection on. intercept_tls_get_addr=0: GCC 12's
# LeakSanitizer follows the thread-local blocks that glibc makes for a library loaded with dlopen
# (GnuTLS, under the FreeTDS driver) and crashes on them at exit ("Tracer caught signal 11");
# untracked, those blocks are still reached through glibc's own pointers, and a leak in a process
# that loaded the driver is still reported.
# Under ThreadSanitizer (scripts/tsan) a race ends its test. die_after_fork=0: the tests that start a
# program through QProcess (the stand-in, openssl) otherwise die in the child with "starting new
# threads after multi-threaded fork is not supported"; the child goes on to exec the program.

# A GoogleTest run whose every test skipped exits with this status (tests/support/GTestMain.cpp), and
# ctest shows it as not run instead of passed.
set(ZORVIL_SKIP_RETURN_CODE 77)

set(ZORVIL_SANITIZER_DIR ${PROJECT_SOURCE_DIR}/tests/sanitizers)
# No test reaches the session bus of whoever runs them (a notice on their desktop): the tests of the
# notices start a bus of their own.
set(ZORVIL_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen"
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zorvil-tests-have-no-session-bus"
    "ZORVIL_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "TSAN_OPTIONS=suppressions=${ZORVIL_SANITIZER_DIR}/tsan.supp:halt_on_error=1:second_deadlock_stack=1:die_after_fork=0")

function(zorvil_add_test)
  cmake_parse_arguments(T "QT" "NAME;TIMEOUT;EACH" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # A Qt Test executable (each links the window library) starts from that library's precompiled
  # headers, Qt Widgets; a GoogleTest one from GoogleTest's.
  if(T_QT)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON) # its test class is a QObject
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zorvil_testsupport Qt6::Test)
    zorvil_reuse_precompiled(${T_NAME} zorvil_ui)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zorvil_testsupport zorvil_gtest_main GTest::gtest)
    zorvil_reuse_precompiled(${T_NAME} zorvil_gtest_main)
  endif()
  # Once the standard library comes precompiled, GCC 12 no longer keeps its system headers' inline
  # code out of the memory-access warnings, and reports its known false alarm on std::string's
  # operator+ (char_traits.h's memcpy, "writing 17 bytes into a region of size 16") in a few test
  # files. Those three warnings are off in the tests alone; the libraries keep them, and a
  # ZORVIL_PCH=OFF build has them everywhere.
  if(ZORVIL_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${T_NAME} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  # In the release tree a test executable carries line tables only (-g1): backtraces and stepping
  # still work, its variables are not described, and its files compile in two thirds of the time.
  # The libraries and programs under test keep full debug information; the Debug tree, all of it.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_EACH)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${ZORVIL_TEST_ENVIRONMENT}")
    if(NOT T_QT)
      set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE ${ZORVIL_SKIP_RETURN_CODE})
    endif()
    if(T_LABELS)
      set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
    return()
  endif()
  if(NOT T_EACH MATCHES "^(CASE|ROW)$" OR (T_EACH STREQUAL "ROW" AND NOT T_QT))
    message(FATAL_ERROR "${T_NAME}: EACH is CASE, or ROW for a Qt Test")
  endif()
  # The properties as the cases' include file spells them: each value bracketed, so the
  # environment's list stays one value.
  set(spelled "TIMEOUT ${T_TIMEOUT} ENVIRONMENT [==[${ZORVIL_TEST_ENVIRONMENT}]==]")
  if(NOT T_QT)
    string(APPEND spelled " SKIP_RETURN_CODE ${ZORVIL_SKIP_RETURN_CODE}")
  endif()
  if(T_LABELS)
    string(APPEND spelled " LABELS [==[${T_LABELS}]==]")
  endif()
  if(T_QT)
    set(kind QT)
  else()
    set(kind GTEST)
  endif()
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_cases_include.cmake)
  file(GENERATE OUTPUT ${include_file} CONTENT
"set(zorvil_case_test [==[${T_NAME}]==])
set(zorvil_case_exe [==[$<TARGET_FILE:${T_NAME}>]==])
set(zorvil_case_kind ${kind})
set(zorvil_case_each ${T_EACH})
set(zorvil_case_cmake [==[${CMAKE_COMMAND}]==])
set(zorvil_case_list [==[${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_cases.txt]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/ZorvilTestCases.cmake]==])
set_tests_properties(\${zorvil_cases} PROPERTIES ${spelled})
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
