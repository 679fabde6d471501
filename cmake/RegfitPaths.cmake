# The vector paths, read from their one list in src/kernels/vector_paths.h:
#   REGFIT_VECTOR_PATHS           every path, in the list's (the enum's) order
#   REGFIT_VECTOR_PATH_SOURCES    src/kernels/path_<name>.cpp of each
#   regfit_vector_paths_for(VAR FAMILY)
#                                 the paths built for a processor family
#                                 (x86, arm64, wasm; "any" paths included)
# An edit of the list configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/kernels/vector_paths.h)
file(READ ${PROJECT_SOURCE_DIR}/src/kernels/vector_paths.h path_list)
string(REGEX REPLACE ".*#define REGFIT_VECTOR_PATHS\\(X\\)" "" path_list "${path_list}")
string(REGEX REPLACE "\n[^ ].*" "" path_list "${path_list}")  # the rows: indented lines
string(REGEX MATCHALL "X\\([a-z0-9_]+, *[a-z0-9]+\\)" path_rows "${path_list}")
set(REGFIT_VECTOR_PATHS)
set(REGFIT_VECTOR_PATH_SOURCES)
set(REGFIT_VECTOR_PATH_FAMILIES)
foreach(row IN LISTS path_rows)
  string(REGEX MATCH "X\\(([a-z0-9_]+), *([a-z0-9]+)\\)" _ "${row}")
  list(APPEND REGFIT_VECTOR_PATHS ${CMAKE_MATCH_1})
  list(APPEND REGFIT_VECTOR_PATH_FAMILIES ${CMAKE_MATCH_2})
  list(APPEND REGFIT_VECTOR_PATH_SOURCES src/kernels/path_${CMAKE_MATCH_1}.cpp)
endforeach()
if(NOT REGFIT_VECTOR_PATHS)
  message(FATAL_ERROR "no vector path found in src/kernels/vector_paths.h")
endif()
unset(path_rows)
unset(path_list)

function(regfit_vector_paths_for var family)
  set(paths)
  foreach(name fam IN ZIP_LISTS REGFIT_VECTOR_PATHS REGFIT_VECTOR_PATH_FAMILIES)
    if(fam STREQUAL "any" OR fam STREQUAL family)
      list(APPEND paths ${name})
    endif()
  endforeach()
  set(${var} ${paths} PARENT_SCOPE)
endfunction()
