// Records the golden vectors (format: vectors.h) that the Windows builds must
// reproduce bit for bit:
//   - the named whole calls of the tests (cases.h),
//   - seeded random calls of every kind (call.h), with sentinels or random
//     bits, NaN patterns among them, in the result block.
// Each call gets a parameter and data block exactly as long as it may read.
//
// Usage: regfit_make_vectors FILE
// After writing FILE the program reads it back and replays every record in
// reverse order against this build: a call must not depend on the calls
// before it, and the file must hold what was recorded.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "call.h"
#include "cases.h"
#include "vectors.h"

namespace rt = regfit_test;

namespace {

constexpr int kRandomCalls = 2400;

struct Call {
  std::vector<int32_t> param;
  std::vector<float> data;  // empty: called with a null data pointer
  std::vector<uint32_t> before;
};

// A recorded call: both blocks cut to what the call may read, sentinels in
// the result block.
Call record(const rt::Problem& p) {
  const rt::Extent e = rt::extent_of(p);
  Call c;
  c.param.assign(p.param.begin(), p.param.begin() + static_cast<long>(e.param_words));
  c.data.assign(p.data.begin(), p.data.begin() + static_cast<long>(e.data_words));
  c.before.resize(REGFIT_RESULT_WORDS);
  for (int i = 0; i < REGFIT_RESULT_WORDS; ++i) c.before[i] = rt::sentinel(i);
  return c;
}

// ------------------------------------------------------------ file
void put(std::FILE* f, uint32_t w) {
  const unsigned char b[4] = {static_cast<unsigned char>(w), static_cast<unsigned char>(w >> 8),
                              static_cast<unsigned char>(w >> 16),
                              static_cast<unsigned char>(w >> 24)};
  std::fwrite(b, 1, 4, f);
}

std::vector<uint32_t> run(const Call& c) {
  std::vector<uint32_t> result = c.before;
  regfit(c.param.data(), reinterpret_cast<float*>(result.data()),
         c.data.empty() ? nullptr : c.data.data());
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::vector<Call> calls;
  for (const rt::NamedCall& n : rt::whole_calls()) calls.push_back(record(n.call));
  const size_t from_tests = calls.size();
  rt::Lcg g(0x5EED0000u);
  for (int i = 0; i < kRandomCalls; ++i) {
    Call c = record(rt::random_call(g, {300}));
    // Now and then random bits, NaN patterns among them, in the result block.
    if (g.next() % 5 == 0)
      for (auto& w : c.before)
        w = g.next() % 7 ? (g.next() ^ (g.next() << 15)) : 0x7FA00000u | (g.next() & 0xFF);
    calls.push_back(c);
  }

  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  put(f, RV_MAGIC);
  put(f, RV_VERSION);
  put(f, static_cast<uint32_t>(calls.size()));
  put(f, 0);
  for (const Call& c : calls) {
    const std::vector<uint32_t> after = run(c);
    put(f, static_cast<uint32_t>(c.param.size()));
    put(f, static_cast<uint32_t>(c.data.size()));
    put(f, static_cast<uint32_t>(c.before.size()));
    put(f, 0);
    for (int32_t w : c.param) put(f, static_cast<uint32_t>(w));
    for (float v : c.data) put(f, rt::bits(v));
    for (uint32_t w : c.before) put(f, w);
    for (uint32_t w : after) put(f, w);
  }
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }

  // Read back and replay, last record first.
  rv_file file;
  if (rv_open(&file, argv[1]) != 0) return 1;
  std::vector<rv_record> records;
  rv_record rec;
  int more;
  while ((more = rv_next(&file, &rec)) == 1) records.push_back(rec);
  if (more < 0 || records.size() != calls.size() || file.count != calls.size()) {
    std::fprintf(stderr, "%s: cut short or miscounted\n", argv[1]);
    return 1;
  }
  unsigned bad = 0;
  size_t nan_words = 0;
  for (size_t i = records.size(); i-- > 0;) {
    const rv_record& r = records[i];
    std::vector<uint32_t> result(r.before, r.before + r.nresult);
    regfit(reinterpret_cast<const int32_t*>(r.param), reinterpret_cast<float*>(result.data()),
           r.ndata ? reinterpret_cast<const float*>(r.data) : nullptr);
    bad += rv_compare(&r, result.data(), static_cast<uint32_t>(i), "native replay");
    for (uint32_t k = 0; k < r.nresult; ++k)
      nan_words += r.after[k] != r.before[k] && r.after[k] == rt::CANONICAL_NAN;
  }
  rv_close(&file);
  if (bad) {
    std::fprintf(stderr, "%u result words differ on replay\n", bad);
    return 1;
  }
  std::printf("%zu vectors (%zu named calls, %zu random, %zu NaN words written) in %s\n",
              records.size(), from_tests, records.size() - from_tests, nan_words, argv[1]);
  std::printf("native replay in reverse order: every result word identical\n");
  return 0;
}
