// One call of regfit on blocks of exactly the documented length.
//
// Every block is its own heap allocation, as long as the caller must make it
// and not one word longer, so that under AddressSanitizer (or valgrind) a
// read or write one word past the documented extent is reported.  The
// result block is filled with sentinels and the call is made twice, with two
// different sentinel sets, so that a written word is told apart from an
// untouched one even when the value written happens to equal a sentinel.
//
// Plain C++ without GoogleTest: the fuzz target uses it too.
#ifndef REGFIT_TESTS_HARDENING_EXACT_CALL_H
#define REGFIT_TESTS_HARDENING_EXACT_CALL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bits.h"
#include "regfit.h"

namespace regfit_hardening {

using regfit_test::CANONICAL_NAN;
using regfit_test::bits;
using regfit_test::from_bits;

// The extent of each block that one call may touch.
struct Extent {
  int32_t nvar = 0;
  int32_t ncase = 0;
  bool in_contract = false;
  int32_t nsel = 0;          // selected independent variables (in contract)
  size_t param_words = 0;    // words the call may read
  size_t data_words = 0;     // floats the call may read
  size_t result_words = 0;   // floats the caller provides

  // Positions the call must write; every other position keeps its value.
  bool written(size_t i) const {
    if (!in_contract) return i == 0 || i == 39 || i == 40;
    const size_t ncol = static_cast<size_t>(nsel) + 1;
    return i < ncol || (i >= 20 && i < 20 + static_cast<size_t>(nsel)) || i == 39 ||
           (i >= 40 && i < 40 + ncol * ncol);
  }
};

// The extent of a call whose parameter block is param.  Reads words 0 and 1,
// and for an in-contract call the variable flags it needs to count nsel.
inline Extent extent_of(const int32_t* param) {
  Extent e;
  e.nvar = param[0];
  e.ncase = param[1];
  e.in_contract = e.nvar >= 0 && e.nvar <= REGFIT_MAX_VARS && e.ncase <= REGFIT_MAX_CASES;
  if (!e.in_contract) {
    // Only words 0 and 1 are read; nothing of the data block.
    e.param_words = 2;
    e.result_words = 41;
    return e;
  }
  for (int32_t k = 1; k <= e.nvar; ++k)
    if (param[10 + k] == 1) ++e.nsel;
  if (e.ncase >= 1)
    e.param_words = 30 + static_cast<size_t>(e.ncase);
  else if (e.nvar >= 1)
    e.param_words = 11 + static_cast<size_t>(e.nvar);
  else
    e.param_words = 2;
  e.data_words =
      e.ncase >= 1 ? (static_cast<size_t>(e.nvar) + 1) * static_cast<size_t>(e.ncase) : 0;
  const size_t ncol = static_cast<size_t>(e.nsel) + 1;
  e.result_words = 40 + ncol * ncol;
  return e;
}

// Sentinel sets: finite floats that differ from each other in every word.
inline uint32_t sentinel_a(size_t i) { return 0x5EAD0000u | static_cast<uint32_t>(i); }
inline uint32_t sentinel_b(size_t i) { return 0xA1520000u | static_cast<uint32_t>(i); }

inline std::string hex32(uint32_t u) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", u);
  return buf;
}

// What one checked call produced.
struct Outcome {
  Extent extent;
  std::vector<uint32_t> result;  // bits of the written words; 0 elsewhere
  std::string fault;             // empty when every check passed
};

// Copies param and data into exact-size blocks, calls regfit twice (the two
// sentinel sets) and checks: the input blocks are unchanged, exactly the
// documented positions are written, every NaN written is 0x7FC00000, and the
// two calls agree bit for bit.  param must hold at least the words the call
// reads and data at least (nvar+1)*ncase floats when that is positive.
inline Outcome exact_call(const int32_t* param_src, const float* data_src) {
  Outcome out;
  const Extent e = extent_of(param_src);
  out.extent = e;

  // new T[0] is a real allocation of no usable bytes: any access is reported.
  std::unique_ptr<int32_t[]> param(new int32_t[e.param_words]);
  std::unique_ptr<float[]> data(new float[e.data_words]);
  std::unique_ptr<float[]> result(new float[e.result_words]);
  std::memcpy(param.get(), param_src, e.param_words * sizeof(int32_t));
  if (e.data_words) std::memcpy(data.get(), data_src, e.data_words * sizeof(float));

  std::vector<uint32_t> first(e.result_words), second(e.result_words);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < e.result_words; ++i)
      result[i] = from_bits(pass == 0 ? sentinel_a(i) : sentinel_b(i));
    regfit(param.get(), result.get(), data.get());
    for (size_t i = 0; i < e.result_words; ++i)
      (pass == 0 ? first : second)[i] = bits(result[i]);
  }

  std::string& f = out.fault;
  if (std::memcmp(param.get(), param_src, e.param_words * sizeof(int32_t)) != 0)
    f += "parameter block changed; ";
  if (e.data_words && std::memcmp(data.get(), data_src, e.data_words * sizeof(float)) != 0)
    f += "data block changed; ";

  out.result.assign(e.result_words, 0);
  for (size_t i = 0; i < e.result_words; ++i) {
    const bool touched = first[i] != sentinel_a(i) || second[i] != sentinel_b(i);
    if (touched != e.written(i)) {
      f += "word " + std::to_string(i) + (touched ? " written: " + hex32(first[i])
                                                  : std::string(" not written")) + "; ";
      continue;
    }
    if (!touched) continue;
    if (first[i] != second[i])
      f += "word " + std::to_string(i) + " differs between calls: " + hex32(first[i]) +
           " vs " + hex32(second[i]) + "; ";
    const bool nan = (first[i] & 0x7F800000u) == 0x7F800000u && (first[i] & 0x007FFFFFu);
    if (nan && first[i] != CANONICAL_NAN)
      f += "word " + std::to_string(i) + " holds NaN " + hex32(first[i]) + "; ";
    if (!e.in_contract && first[i] != CANONICAL_NAN)
      f += "rejected call wrote " + hex32(first[i]) + " into word " + std::to_string(i) + "; ";
    out.result[i] = first[i];
  }
  return out;
}

// Convenience form for blocks held in vectors.
inline Outcome exact_call(const std::vector<int32_t>& param, const std::vector<float>& data) {
  return exact_call(param.data(), data.data());
}

}  // namespace regfit_hardening

#endif
