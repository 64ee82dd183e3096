# Warnings for our own targets only; system headers stay quiet.
function(pelisk_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  if(PELISK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# C targets get the subset that applies to C.
function(pelisk_c_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wformat=2 -Wcast-align>
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast>)
  if(PELISK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A test executable of one area: every *_test.cpp in the calling folder, linked
# with gtest_main and the given libraries, registered with CTest.
function(pelisk_test name)
  cmake_parse_arguments(T "" "" "LIBS;SOURCES" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    PELISK_TEST_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    PELISK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PELISK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  pelisk_warnings(${name})
  # NO_PRETTY_VALUES: a case is named by its index or its name generator,
  # never by the printed bytes of its parameter (addresses change every run).
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 600)
endfunction()
