# A test executable of the desktop program: GoogleTest with a Qt application made
# in main() (tests/support/QtTestMain.cpp).
#   pelisk_qt_test(name [CORE] [RIG flag...] [WRAP command...] LIBS lib... [SOURCES file...])
#   CORE  a QCoreApplication and QtCore only (the session's tests prove it needs no GUI)
#   RIG   run inside tests/support/desktop-rig.sh with these flags (x, wm,
#         session-bus, system-bus): one CTest entry for the whole executable.
#         Without RIG every case is its own CTest entry on the offscreen platform.
#   WRAP  a command line each offscreen case runs under (e.g. unshare).
#   SPLIT_NAME entry SPLIT_FILTER pattern
#         with RIG: the cases the GoogleTest pattern names run as a CTest entry
#         of their own, in a rig of their own, beside the rest (a long suite
#         off the critical path)
function(pelisk_qt_test name)
  cmake_parse_arguments(T "CORE" "SPLIT_NAME;SPLIT_FILTER" "LIBS;SOURCES;RIG;WRAP" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  endif()
  add_executable(${name} ${T_SOURCES} "${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp")
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads Qt6::Core)
  if(T_CORE)
    target_compile_definitions(${name} PRIVATE PELISK_QT_CORE_ONLY=1)
  else()
    target_link_libraries(${name} PRIVATE Qt6::Gui Qt6::Widgets Qt6::Test pelisk_ui_accessibility)
  endif()
  target_compile_definitions(${name} PRIVATE
    PELISK_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    PELISK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PELISK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  pelisk_warnings(${name})
  # PELISK_TEST_UNDER_CTEST turns off the test main's own defaults, so a
  # variable lost on the way fails the tests instead of being papered over.
  set(env "PELISK_STRINGS_DIR=${PROJECT_SOURCE_DIR}/resources/strings" "PELISK_TEST_UNDER_CTEST=1")
  if(T_RIG)
    set(flags "")
    foreach(f IN LISTS T_RIG)
      list(APPEND flags "--${f}")
    endforeach()
    set(rig "${PROJECT_SOURCE_DIR}/tests/support/desktop-rig.sh" ${flags} -- $<TARGET_FILE:${name}>)
    if(T_SPLIT_NAME)
      add_test(NAME ${name} COMMAND ${rig} --gtest_filter=-${T_SPLIT_FILTER})
      add_test(NAME ${T_SPLIT_NAME} COMMAND ${rig} --gtest_filter=${T_SPLIT_FILTER})
      set_tests_properties(${T_SPLIT_NAME} PROPERTIES TIMEOUT 600 ENVIRONMENT "${env}")
    else()
      add_test(NAME ${name} COMMAND ${rig})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "${env}")
  else()
    # The discovered cases' properties are flattened into one list on the way
    # to CTest, so a list-valued ENVIRONMENT keeps only its first entry: each
    # case is started through `cmake -E env` with every variable instead.
    set(emulator "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen ${env} ${T_WRAP})
    set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR "${emulator}")
    # NO_PRETTY_VALUES: a case is named by its index or its name generator,
    # never by the printed bytes of its parameter (addresses change every run).
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 600)
  endif()
endfunction()
