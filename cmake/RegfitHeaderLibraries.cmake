# The header-only libraries of the engine and the command-line host
# (nlohmann-json, fmt, Eigen, Boost.Math, fast_float, CLI11) and Threads, as
# the same imported targets in every build.
#
# A native build finds them through their CMake packages.  A Windows cross
# build uses Debian's headers as they are: their package files describe the
# build machine (and its /usr/include would put glibc's headers before
# MinGW's), so each library's own folder is linked into one include folder
# in the build tree, and the targets are made from that.  Each directory
# that uses the targets includes this file (a native package's targets are
# seen in the directory that finds them and below).

find_package(Threads REQUIRED)  # big files are read in pieces side by side

if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
  find_package(nlohmann_json 3.2 CONFIG REQUIRED)
  find_package(fmt CONFIG REQUIRED)
  find_package(Eigen3 3.3 REQUIRED NO_MODULE)
  find_package(Boost 1.71 REQUIRED)  # Boost.Math, header-only
  find_package(FastFloat CONFIG REQUIRED)  # the number parser, header-only
  find_package(CLI11 CONFIG REQUIRED)
  return()
endif()

set(include_dir ${PROJECT_BINARY_DIR}/header-libraries)
file(MAKE_DIRECTORY ${include_dir})
# NAME FOLDER HEADER: the folder holding HEADER becomes include_dir/FOLDER.
foreach(entry
    "nlohmann_json|nlohmann|nlohmann/json.hpp"
    "fmt|fmt|fmt/format.h"
    "Eigen3|Eigen|eigen3/Eigen/Dense"
    "Boost|boost|boost/math/distributions/students_t.hpp"
    "FastFloat|fast_float|fast_float/fast_float.h"
    "CLI11|CLI|CLI/CLI.hpp")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 folder)
  list(GET entry 2 header)
  find_path(REGFIT_${name}_HEADERS ${header} PATHS /usr/include /usr/local/include
            NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH
            DOC "The build machine's include folder with ${header} (Debian's headers)")
  if(NOT REGFIT_${name}_HEADERS)
    message(FATAL_ERROR "${header} not found: the Windows command-line host uses the header-only "
            "libraries from Debian's packages (nlohmann-json3-dev libfmt-dev libeigen3-dev "
            "libboost-math-dev libfast-float-dev libcli11-dev)")
  endif()
  if(folder STREQUAL "Eigen")
    set(target_dir ${REGFIT_${name}_HEADERS}/eigen3/Eigen)
  else()
    set(target_dir ${REGFIT_${name}_HEADERS}/${folder})
  endif()
  file(CREATE_LINK ${target_dir} ${include_dir}/${folder} SYMBOLIC)
endforeach()

# Imported, so the headers are system headers: no warnings of theirs.
function(regfit_header_target target)
  if(NOT TARGET ${target})
    add_library(${target} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
  endif()
endfunction()
regfit_header_target(nlohmann_json::nlohmann_json)
regfit_header_target(fmt::fmt-header-only)
set_property(TARGET fmt::fmt-header-only PROPERTY INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
regfit_header_target(Eigen3::Eigen)
regfit_header_target(Boost::headers)
# Boost.Math takes 32-bit MinGW's thread_local for broken and says so at
# every include; the note changes nothing, so it is turned off.
set_property(TARGET Boost::headers PROPERTY
  INTERFACE_COMPILE_DEFINITIONS BOOST_MATH_DISABLE_DEPRECATED_03_WARNING)
regfit_header_target(FastFloat::fast_float)
regfit_header_target(CLI11::CLI11)
