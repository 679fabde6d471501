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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bits.h"
#include "call.h"
#include "regfit.h"

namespace regfit_hardening {

using regfit_test::CANONICAL_NAN;
using regfit_test::Extent;
using regfit_test::bits;
using regfit_test::extent_of;
using regfit_test::from_bits;
using regfit_test::hex;
using regfit_test::sentinel;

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
// call makes the call: regfit, or one vector path's run_call.
using Caller = std::function<void(const int32_t*, float*, const float*)>;
inline Outcome exact_call(const int32_t* param_src, const float* data_src,
                          const Caller& call = regfit) {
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
      result[i] = from_bits(sentinel(i, pass));
    call(param.get(), result.get(), data.get());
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
    const bool touched = first[i] != sentinel(i, 0) || second[i] != sentinel(i, 1);
    if (touched != e.written(i)) {
      f += "word " + std::to_string(i) + (touched ? " written: " + hex(first[i])
                                                  : std::string(" not written")) + "; ";
      continue;
    }
    if (!touched) continue;
    if (first[i] != second[i])
      f += "word " + std::to_string(i) + " differs between calls: " + hex(first[i]) +
           " vs " + hex(second[i]) + "; ";
    const bool nan = (first[i] & 0x7F800000u) == 0x7F800000u && (first[i] & 0x007FFFFFu);
    if (nan && first[i] != CANONICAL_NAN)
      f += "word " + std::to_string(i) + " holds NaN " + hex(first[i]) + "; ";
    if (!e.in_contract && first[i] != CANONICAL_NAN)
      f += "rejected call wrote " + hex(first[i]) + " into word " + std::to_string(i) + "; ";
    out.result[i] = first[i];
  }
  return out;
}

inline Outcome exact_call(const regfit_test::Problem& p, const Caller& call = regfit) {
  return exact_call(p.param.data(), p.data.data(), call);
}

}  // namespace regfit_hardening

#endif
