# vh_add_test(NAME LABEL <label> SOURCES <files...> [POSIX_SOURCES <files...>]
#             LIBS <targets...> [POSIX_ONLY])
# One GoogleTest executable; every test case becomes a CTest test carrying the label.
# POSIX_ONLY: not built for Windows, because what it tests or how (fork, setuid, rlimits, a
# POSIX helper of tests/support) exists on POSIX systems only. POSIX_SOURCES: the files of such
# tests in an executable whose other files are built for Windows too.
function(vh_add_test name)
  cmake_parse_arguments(T "POSIX_ONLY" "LABEL;TIMEOUT" "SOURCES;POSIX_SOURCES;LIBS" ${ARGN})
  if(NOT WIN32)
    list(APPEND T_SOURCES ${T_POSIX_SOURCES})
  endif()
  if(T_POSIX_ONLY AND WIN32)
    return()
  endif()
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  # The Windows build builds the labels its run covers (tests/CMakeLists.txt).
  if(WIN32 AND NOT T_LABEL IN_LIST VH_WINDOWS_TEST_LABELS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(extra)
  if(T_LABEL STREQUAL "ui" AND DEFINED VH_UI_DISPLAY_FILE)
    # The run's X server (tests/CMakeLists.txt).
    set(extra FIXTURES_REQUIRED ui_display ENVIRONMENT VH_UI_DISPLAY_FILE=${VH_UI_DISPLAY_FILE})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main vh_test_support)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} ${extra}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
