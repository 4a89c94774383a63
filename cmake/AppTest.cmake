# app_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABEL <label>] [TIMEOUT <s>])
#
# One call adds a QtTest executable, linked with the fixtures of tests/support
# (test_support), and registers it with ctest. Every test runs headless (offscreen platform, Quick software backend) with its own
# HOME and XDG folders inside the build tree, so parallel tests never share
# settings or data files; their session's runtime folder is there too.
set(APP_TEST_COMPILE_OPTIONS -O0)
# The runtime folder a desktop login gives (XDG_RUNTIME_DIR), shared by the
# tests as a session's is: without one Qt makes its own in the temporary
# folder and leaves it there. It must be the user's alone.
set(APP_TEST_RUNTIME_DIR "${CMAKE_BINARY_DIR}/test-runtime")
file(MAKE_DIRECTORY "${APP_TEST_RUNTIME_DIR}")
execute_process(COMMAND chmod 700 "${APP_TEST_RUNTIME_DIR}")

function(app_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS} test_support)
  target_compile_definitions(${name} PRIVATE
    APP_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    APP_RUNTIME_DIR="${APP_RUNTIME_DIR}")
  app_warnings(${name})
  # The test's own code is built without optimisation (the code under test keeps it): a third
  # less compile time for each of the many test programs on a small machine.
  target_compile_options(${name} PRIVATE ${APP_TEST_COMPILE_OPTIONS})
  set(home "${CMAKE_BINARY_DIR}/test-home/${name}")
  # Qt 5.15's watchdog starts its clock again only when its thread wakes
  # between two test functions, which it often misses (on a busy machine, and
  # on an idle one too), so its limit may cover several functions: it gets the
  # whole test's time less a moment, so that a hang still ends with its stack
  # trace before ctest stops the test.
  math(EXPR watchdog_ms "(${T_TIMEOUT} - 5) * 1000")
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS ${T_LABEL}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;XDG_RUNTIME_DIR=${APP_TEST_RUNTIME_DIR};HOME=${home};XDG_DATA_HOME=${home}/data;XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;QTEST_FUNCTION_TIMEOUT=${watchdog_ms}")
endfunction()
