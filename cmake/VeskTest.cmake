# vesk_add_test(<name> SOURCES <files...> LIBS <targets...>)
# Builds a Qt Test program and registers it with CTest. Tests run headless
# (offscreen platform), with the sanitizer options of the project.
set(VESK_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp)

function(vesk_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT VESK_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  # The limit only ends a test that hangs. The longest programs take one to two
  # minutes under the sanitizers on a quiet machine; the default leaves room for
  # a loaded one many times slower (several builds and test runs at once).
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 1500)
  endif()
  # Qt Test's own watchdog (five minutes by default) would end a long program
  # on a loaded machine before CTest's limit does: it gets the same limit.
  math(EXPR watchdog_ms "${ARG_TIMEOUT} * 1000")
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_FUNCTION_TIMEOUT=${watchdog_ms};LANG=C.UTF-8;LC_ALL=C.UTF-8;VESK_PROGRAM_DIR=${VESK_PROGRAM_DIR};ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_odr_violation=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;LSAN_OPTIONS=suppressions=${VESK_LSAN_SUPPRESSIONS}:print_suppressions=0")
endfunction()
