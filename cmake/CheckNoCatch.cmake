# Fails when a source under DIR catches an exception: views run what may throw
# through the session's attempt() or take a result that may be nothing.
#   cmake -DDIR=<folder> -P CheckNoCatch.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE _sources "${DIR}/*.cpp" "${DIR}/*.hpp")
set(_found "")
foreach(_file IN LISTS _sources)
  file(STRINGS "${_file}" _lines REGEX "(^|[^A-Za-z_])catch[ \t]*\\(")
  if(_lines)
    file(RELATIVE_PATH _rel "${DIR}" "${_file}")
    list(APPEND _found "${_rel}")
  endif()
endforeach()
if(_found)
  list(JOIN _found "\n  " _text)
  message(FATAL_ERROR "A view catches an exception (use the session's attempt()):\n  ${_text}")
endif()
