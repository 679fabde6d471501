# cmake -DFILE=vectors.bin -P check_present.cmake: fails, saying why, unless
# FILE is a golden vector file (magic "RGFV", format version 1).
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "no golden vectors at ${FILE}: the native build writes them "
    "(cmake --workflow --preset linux, test golden_vectors); "
    "or point REGFIT_GOLDEN_VECTORS at a vector file")
endif()
file(READ "${FILE}" head LIMIT 8 HEX)
if(NOT head STREQUAL "5247465601000000")
  message(FATAL_ERROR "${FILE} is not a golden vector file of format 1 "
    "(it starts ${head}); rebuild it with the native build's golden_vectors test")
endif()
message(STATUS "golden vectors: ${FILE}")
