// libFuzzer target: every input becomes one call of regfit on blocks of
// exact size (see ../hardening/exact_call.h for the checks made), made on
// every vector path this processor has, in one of the floating-point
// environments a host may call in.  Each call's written words must equal
// the reference model's (../reference) bit for bit, made in the same
// environment, and the call must leave the environment's control state as
// it found it.
//
// Input layout (missing bytes read as zero, the tail of the data comes from
// a generator seeded by the input):
//   byte 0     nvar: an entry of NVAR_CHOICES, or >= 240: four raw bytes follow
//   byte 1     ncase: an entry of NCASE_CHOICES, or >= 240: four raw bytes follow
//   byte 2     variable flag pattern, byte 3 case flag pattern
//   byte 4     floating-point environment (an entry of FP_STATES; mostly
//              the default one)
//   then       one byte per flag for the "mixed" pattern
//   the rest   data, four bytes per float, raw bit patterns
#include <cfenv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define REGFIT_FUZZ_X86 1
#endif

#include "exact_call.h"
#include "paths.h"
#include "reference/reference_model.h"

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

// The environments a host may call in: the default (round to nearest,
// exceptions masked) and the documented alternatives, under which the bits
// differ from the default ones but still equal the reference model's.
constexpr uint32_t MXCSR_DAZ = 0x0040;
constexpr uint32_t MXCSR_FTZ = 0x8000;
struct FpState {
  const char* name;
  int round;
  uint32_t flush;  // MXCSR FTZ/DAZ bits (x86 only)
};
constexpr FpState FP_STATES[] = {
    {"nearest", FE_TONEAREST, 0},
    {"toward zero", FE_TOWARDZERO, 0},
    {"upward", FE_UPWARD, 0},
    {"downward", FE_DOWNWARD, 0},
#if defined(REGFIT_FUZZ_X86)
    {"nearest FTZ DAZ", FE_TONEAREST, MXCSR_FTZ | MXCSR_DAZ},
    {"nearest FTZ", FE_TONEAREST, MXCSR_FTZ},
    {"nearest DAZ", FE_TONEAREST, MXCSR_DAZ},
    {"upward FTZ DAZ", FE_UPWARD, MXCSR_FTZ | MXCSR_DAZ},
#endif
};
constexpr size_t FP_STATE_COUNT = sizeof FP_STATES / sizeof FP_STATES[0];

// Half the inputs run in the default environment, the rest in the others.
const FpState& choose_state(uint8_t b) {
  return b < 128 ? FP_STATES[0] : FP_STATES[1 + b % (FP_STATE_COUNT - 1)];
}

void enter_state(const FpState& s) {
  std::fesetround(s.round);
#if defined(REGFIT_FUZZ_X86)
  _mm_setcsr((_mm_getcsr() & ~(MXCSR_FTZ | MXCSR_DAZ)) | s.flush);
#endif
}

// The control part of the environment: rounding, masks, FTZ, DAZ and the x87
// control word, without the status flags that arithmetic raises.
struct Control {
  int round;
  uint32_t mxcsr;
  uint16_t x87;
  bool operator!=(const Control& o) const {
    return round != o.round || mxcsr != o.mxcsr || x87 != o.x87;
  }
};

Control control_now() {
  Control c{std::fegetround(), 0, 0};
#if defined(REGFIT_FUZZ_X86)
  c.mxcsr = _mm_getcsr() & ~0x3Fu;
  __asm__ volatile("fnstcw %0" : "=m"(c.x87));
#endif
  return c;
}

std::string describe(const char* state, int path, const Outcome& o) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s path, %s environment (nvar=%d ncase=%d nsel=%d)",
                regfit_internal::path_name(static_cast<regfit_internal::VectorPath>(path)), state, o.extent.nvar, o.extent.ncase,
                o.extent.nsel);
  return buf;
}

[[noreturn]] void fail(const char* what, const std::string& where, const std::string& fault) {
  std::fprintf(stderr, "regfit_fuzz: %s, %s: %s\n", what, where.c_str(), fault.c_str());
  std::abort();
}

// Written words that differ from the reference model's, in hex.
std::string differences(const Outcome& o, const std::vector<float>& model) {
  std::string d;
  int shown = 0;
  for (size_t i = 0; i < o.result.size(); ++i) {
    if (!o.extent.written(i)) continue;
    const uint32_t want = regfit_test::bits(model[i]);
    if (o.result[i] == want) continue;
    if (++shown <= 8)
      d += "word " + std::to_string(i) + ": " + regfit_test::hex(o.result[i]) +
           ", model " + regfit_test::hex(want) + "; ";
  }
  if (shown > 8) d += std::to_string(shown - 8) + " more";
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const int widest_path = static_cast<int>(regfit_internal::widest_path());
  static const std::vector<regfit_test::RunnablePath> paths = regfit_test::runnable_paths();
  static const Outcome reference = regfit_hardening::exact_call(REF_PARAM, REF_DATA);
  if (!reference.fault.empty())
    fail("fixed call", describe("nearest", widest_path, reference), reference.fault);

  Reader in(bytes, size);
  int32_t nvar = choose(in, NVAR_CHOICES);
  int32_t ncase = choose(in, NCASE_CHOICES);
  // Large in-contract calls keep few variables so that the run stays fast;
  // calls of more cases are unit tests (whole calls of up to 2^24 + 3 cases),
  // so an in-contract ncase above 65,537 is folded into 1..4096.
  const bool nvar_in_contract = nvar >= 0 && nvar <= REGFIT_MAX_VARS;
  if (nvar_in_contract && ncase > 65537) ncase = 1 + ncase % 4096;
  if (ncase > 4096 && nvar > 2 && nvar_in_contract)
    nvar %= 3;
  else if (ncase > 300 && nvar > 6 && nvar_in_contract)
    nvar %= 7;
  const uint8_t var_pattern = in.byte();
  const uint8_t case_pattern = in.byte();
  const FpState& state = choose_state(in.byte());
  uint64_t seed = 0x9E3779B97F4A7C15ull ^ size;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ bytes[i]) * 0x100000001B3ull;
  Gen g(seed);

  const bool in_contract = nvar >= 0 && nvar <= REGFIT_MAX_VARS;
  // The source blocks cover every word the call could read; exact_call copies
  // only the documented extent into the blocks it passes.
  std::vector<int32_t> param(in_contract ? REGFIT_PARAM_WORDS(ncase) : REGFIT_PARAM_WORDS(0), 1);
  param[REGFIT_NVAR] = nvar;
  param[REGFIT_NCASE] = ncase;
  if (in_contract) {
    fill_flags(&param[REGFIT_VAR_FLAG(1)], nvar, var_pattern, in, g);
    if (ncase >= 1) fill_flags(&param[REGFIT_CASE_FLAG(0)], ncase, case_pattern, in, g);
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

  std::fenv_t host_env;
  std::fegetenv(&host_env);
  enter_state(state);
  const Control before = control_now();
  std::vector<float> model(REGFIT_RESULT_WORDS);
  reference_model::call(param.data(), model.data(), data.data());
  for (const regfit_test::RunnablePath& path : paths) {
    const Outcome o = regfit_hardening::exact_call(param.data(), data.data(), path.caller());
    const std::string where = describe(state.name, static_cast<int>(path.path), o);
    if (!o.fault.empty()) fail("call", where, o.fault);
    if (control_now() != before) fail("call", where, "the environment's control state changed");
    const std::string diff = differences(o, model);
    if (!diff.empty()) fail("call differs from the reference model", where, diff);
  }
  std::fesetenv(&host_env);

  const Outcome again = regfit_hardening::exact_call(REF_PARAM, REF_DATA);
  if (again.result != reference.result)
    fail("fixed call gives other bits after this input", describe("nearest", widest_path, again),
         again.fault);
  return 0;
}
