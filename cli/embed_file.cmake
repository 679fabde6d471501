# cmake -DIN=<file> -DOUT=<file.cpp> -DSYMBOL=<name> -DLABEL=<text> -P embed_file.cmake
# Writes a C++ source holding the bytes of IN as regfit_cli::SYMBOL (an
# unsigned char array) and regfit_cli::SYMBOL_size.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUT}.tmp"
"// Generated at build time from ${LABEL}; do not edit.
#include <cstddef>
namespace regfit_cli {
extern const unsigned char ${SYMBOL}[];
extern const std::size_t ${SYMBOL}_size;
const unsigned char ${SYMBOL}[] = {
  ${bytes}0x00};
const std::size_t ${SYMBOL}_size = ${size};
}  // namespace regfit_cli
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
