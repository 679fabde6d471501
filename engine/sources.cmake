# The engine's sources and the definitions they are compiled with, read by
# the native library (engine/CMakeLists.txt) and by the page's WebAssembly
# module (web/CMakeLists.txt), so both build the same engine.
set(REGFIT_ENGINE_SOURCES
  csv.cpp
  table.cpp
  dataset.cpp
  analysis.cpp
  report.cpp
  predict.cpp
  subset.cpp
  formula.cpp
  factors.cpp
  parallel.cpp
  plot_data.cpp
  engine.cpp)
list(TRANSFORM REGFIT_ENGINE_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)

# Distribution functions report domain errors as NaN instead of throwing.
# Eigen runs its scalar code: its vector code sums in another order, and
# every build of the analysis (the page's WebAssembly included) gives the
# same bits.
set(REGFIT_ENGINE_DEFINITIONS
  BOOST_MATH_DOMAIN_ERROR_POLICY=ignore_error BOOST_MATH_OVERFLOW_ERROR_POLICY=ignore_error
  EIGEN_DONT_VECTORIZE)
