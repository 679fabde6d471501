// libFuzzer target: every input becomes one call of regfit on blocks of
// exact size (see ../hardening/exact_call.h for the checks made).
//
// Input layout (missing bytes read as zero, the tail of the data comes from
// a generator seeded by the input):
//   byte 0     nvar: an entry of NVAR_CHOICES, or >= 240: four raw bytes follow
//   byte 1     ncase: an entry of NCASE_CHOICES, or >= 240: four raw bytes follow
//   byte 2     variable flag pattern, byte 3 case flag pattern
//   byte 4     vector path of the kernels (when it can run here)
//   then       one byte per flag for the "mixed" pattern
//   the rest   data, four bytes per float, raw bit patterns
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "exact_call.h"
#include "paths.h"

namespace {

using regfit_hardening::Outcome;

// Sizes bunched around the edges of the contract and just outside them.
constexpr int32_t NVAR_CHOICES[] = {
    INT_MIN, INT_MIN + 1, -65537, -20, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
    13, 14, 15, 16, 17, 18, 19, 20, 21, 38, 65536, INT_MAX - 1, INT_MAX};
constexpr int32_t NCASE_CHOICES[] = {
    INT_MIN, INT_MIN + 1, -65537, -65536, -2, -1, 0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10,
    11, 13, 16, 19, 20, 21, 25, 32, 40, 64, 100, 103, 104, 105, 108, 255, 256, 1000,
    4096, 65535, 65536, 65537, 131072, INT_MAX - 29, INT_MAX};
// Flag words: 1 selects, everything else leaves out.
constexpr int32_t FLAG_CHOICES[] = {1, 1, 1, 0, 2, -1, INT_MIN, 0x10001, 0x101};
// Float bit patterns the generator favours.
constexpr uint32_t SPECIAL_FLOATS[] = {
    0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u,
    0x7F800001u, 0x7FBFFFFFu, 0x00000001u, 0x807FFFFFu, 0x00800000u, 0x7F7FFFFFu,
    0xFF7FFFFFu, 0x3F800000u, 0xBF800000u, 0x5F800000u, 0x1F800000u};

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint8_t byte() { return pos_ < n_ ? p_[pos_++] : 0; }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  size_t left() const { return n_ - pos_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

template <size_t N>
int32_t choose(Reader& in, const int32_t (&table)[N]) {
  const uint8_t b = in.byte();
  if (b >= 240) return static_cast<int32_t>(in.word());
  return table[b % N];
}

// xorshift64*, seeded from the input, for the parts the input does not cover.
class Gen {
 public:
  explicit Gen(uint64_t seed) : s_(seed | 1) {}
  uint32_t next() {
    s_ ^= s_ >> 12;
    s_ ^= s_ << 25;
    s_ ^= s_ >> 27;
    return static_cast<uint32_t>((s_ * 2685821657736338717ull) >> 32);
  }

 private:
  uint64_t s_;
};

void fill_flags(int32_t* w, int32_t count, uint8_t pattern, Reader& in, Gen& g) {
  for (int32_t i = 0; i < count; ++i) {
    switch (pattern % 5) {
      case 0: w[i] = 1; break;
      case 1: w[i] = (i == pattern / 5 % (count ? count : 1)) ? 1 : 0; break;
      case 2: w[i] = 0; break;
      case 3: {
        const uint8_t b = in.left() ? in.byte() : static_cast<uint8_t>(g.next());
        w[i] = FLAG_CHOICES[b % (sizeof FLAG_CHOICES / sizeof FLAG_CHOICES[0])];
        break;
      }
      default: w[i] = (g.next() & 3) ? 1 : 2; break;
    }
  }
}

// A fixed small call whose bits must not change whatever ran before it.
const int32_t REF_PARAM[34] = {2, 4, 7, 7, 7, 7, 7, 7, 7, 7, 7, 1, 1, 9, 9, 9, 9,
                               9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1, 1, 1, 1};
const float REF_DATA[12] = {1.25f, 3.5f, 2.125f, 5.0f, 1.0f, 2.375f,
                            3.0f, 4.0f, 1.0f, 0.0f, 1.5f, 0.0f};

[[noreturn]] void fail(const char* what, int path, const Outcome& o) {
  std::fprintf(stderr, "regfit_fuzz: %s %s (nvar=%d ncase=%d nsel=%d): %s\n", what,
               regfit_hardening::path_name(path), o.extent.nvar, o.extent.ncase, o.extent.nsel,
               o.fault.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const int reference_path = regfit_hardening::unpin_path();
  static const Outcome reference = regfit_hardening::exact_call(REF_PARAM, REF_DATA);
  if (!reference.fault.empty()) fail("reference call on the path", reference_path, reference);

  Reader in(bytes, size);
  int32_t nvar = choose(in, NVAR_CHOICES);
  const int32_t ncase = choose(in, NCASE_CHOICES);
  // Large in-contract calls keep few variables so that the run stays fast;
  // the largest call of all (19 variables, MAX_CASES cases) is a unit test.
  if (ncase > 4096 && ncase <= REGFIT_MAX_CASES && nvar > 2 && nvar <= REGFIT_MAX_VARS)
    nvar %= 3;
  else if (ncase > 300 && ncase <= REGFIT_MAX_CASES && nvar > 6 && nvar <= REGFIT_MAX_VARS)
    nvar %= 7;
  const uint8_t var_pattern = in.byte();
  const uint8_t case_pattern = in.byte();
  int path = in.byte() % regfit_hardening::PATH_COUNT;
  if (!regfit_hardening::pin_path(path)) path = regfit_hardening::unpin_path();
  uint64_t seed = 0x9E3779B97F4A7C15ull ^ size;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ bytes[i]) * 0x100000001B3ull;
  Gen g(seed);

  const bool in_contract = nvar >= 0 && nvar <= REGFIT_MAX_VARS && ncase <= REGFIT_MAX_CASES;
  // The source blocks cover every word the call could read; exact_call copies
  // only the documented extent into the blocks it passes.
  std::vector<int32_t> param(in_contract && ncase >= 1 ? 30 + static_cast<size_t>(ncase) : 30, 1);
  param[0] = nvar;
  param[1] = ncase;
  if (in_contract) {
    fill_flags(&param[11], nvar, var_pattern, in, g);
    if (ncase >= 1) fill_flags(&param[30], ncase, case_pattern, in, g);
  }
  std::vector<float> data;
  if (in_contract && ncase >= 1) {
    data.resize((static_cast<size_t>(nvar) + 1) * static_cast<size_t>(ncase));
    for (float& v : data) {
      uint32_t u;
      if (in.left() >= 4) {
        u = in.word();
      } else {
        const uint32_t r = g.next();
        if ((r & 15) == 0)
          u = SPECIAL_FLOATS[(r >> 4) % (sizeof SPECIAL_FLOATS / sizeof SPECIAL_FLOATS[0])];
        else  // ordinary values of mixed magnitude and sign
          u = (r & 0x80000000u) | (0x30000000u + g.next() % 0x1C000000u);
      }
      v = regfit_test::from_bits(u);
    }
  }

  const Outcome o = regfit_hardening::exact_call(param.data(), data.data());
  if (!o.fault.empty()) fail("call on the path", path, o);

  const Outcome again = regfit_hardening::exact_call(REF_PARAM, REF_DATA);
  // (The reference ran on the widest path; every path gives the same bits.)
  if (again.result != reference.result)
    fail("reference call gives other bits after this input, on the path", path, again);
  return 0;
}
