# Fails when a source under DIR includes a header of a forbidden layer.
#   cmake -DDIR=<folder> -DFORBIDDEN=store/,crypto/ [-DBACKENDS=<regex>,...]
#         [-DSERVICE_VIEWS=<file>,... -DCORE=<regex>] -P CheckIncludeRule.cmake
# FORBIDDEN and BACKENDS are regular expressions matched against the start of
# the included path. The screens reach the store and the cryptography only
# through the session, so PeliskApp/ui includes neither; a view receives the
# services and coordinators it uses and includes none of their back ends
# (BACKENDS); the views named in SERVICE_VIEWS (paths under DIR without their
# extension) receive their parts and services and include no CORE header. The
# coordinators include no layer above them.
cmake_minimum_required(VERSION 3.25)
if(NOT DIR OR NOT FORBIDDEN)
  message(FATAL_ERROR "CheckIncludeRule: DIR and FORBIDDEN are required")
endif()
string(REPLACE "," ";" FORBIDDEN "${FORBIDDEN}")
string(REPLACE "," ";" BACKENDS "${BACKENDS}")
string(REPLACE "," ";" SERVICE_VIEWS "${SERVICE_VIEWS}")
file(GLOB_RECURSE _sources "${DIR}/*.cpp" "${DIR}/*.hpp" "${DIR}/*.h")
set(_broken "")
foreach(_file IN LISTS _sources)
  file(RELATIVE_PATH _rel "${DIR}" "${_file}")
  set(_rules ${FORBIDDEN} ${BACKENDS})
  string(REGEX REPLACE "\\.(cpp|hpp|h)$" "" _stem "${_rel}")
  if(CORE AND _stem IN_LIST SERVICE_VIEWS)
    list(APPEND _rules "${CORE}")
  endif()
  file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(_line IN LISTS _includes)
    foreach(_layer IN LISTS _rules)
      if(_line MATCHES "include[ \t]*[\"<]${_layer}")
        list(APPEND _broken "${_rel}: ${_line}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
if(_broken)
  list(JOIN _broken "\n  " _text)
  message(FATAL_ERROR "Includes across the layer rule (go through session/ or the coordinator instead):\n  ${_text}")
endif()
