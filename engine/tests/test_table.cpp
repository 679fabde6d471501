// One reading of a file for every part of the engine: the selection,
// --subset, --factor and --predict take the same dialect, header and name
// rule, word a cell's place and a case count alike, and hold text as UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.h"

namespace {

using namespace engine_test;

Options with(std::vector<std::string> x, std::string subset = "",
             std::vector<std::string> factors = {}) {
  Options o;
  if (!x.empty()) o.sel.x = std::move(x);
  o.subset = std::move(subset);
  o.factors.factors = std::move(factors);
  return o;
}

// A name spelled with a trailing blank in the header ("x ") is picked by
// "x" everywhere: --x, --subset and the columns of a --predict file.
TEST(OneNameRule, SelectionSubsetAndPredictionAgree) {
  const std::string file = "y,\"x \"\n1,1\n2,2.5\n2.5,3\n4,4.5\n5,6\n";
  Options opt = with({"x"}, "x > 1");
  opt.predict_bytes = "x\n2\n";
  opt.predict_file = "new.csv";
  const Report rep = report(file, "blank.csv", opt);
  const json j = json::parse(rep.json);
  EXPECT_EQ(j.at("independent"), json({"x "}));
  EXPECT_EQ(j.at("subset").at("cases_kept"), 4);
  ASSERT_EQ(rep.predictions.size(), 1u);
  EXPECT_TRUE(std::isfinite(rep.predictions[0].fit));
  // And a model of a column "x" predicts from a file whose column is "x ".
  Options back = with({"x"});
  back.predict_bytes = "\"x \"\n2\n";
  back.predict_file = "new.csv";
  const Report r2 = report("y,x\n1,1\n2,2.5\n2.5,3\n4,4.5\n", "plain.csv", back);
  ASSERT_EQ(r2.predictions.size(), 1u);
  EXPECT_TRUE(std::isfinite(r2.predictions[0].fit));
}

// Separator detection reads the first record as the reader does: a quote
// inside unquoted text is text, so the semicolons of this header count.
TEST(Dialect, QuoteInsideANameIsText) {
  const std::string file = "size 5\" disk;weight;age\n1,5;2;3\n2,5;3;1\n4;5;7\n3;1;2\n";
  const json j = report_json(file, "inch.csv");
  EXPECT_EQ(j.at("separator"), ";");
  EXPECT_EQ(j.at("decimal"), ",");
  EXPECT_EQ(j.at("dependent"), "size 5\" disk");
  EXPECT_EQ(j.at("cases_used"), 4);
}

// A spreadsheet's "Unicode text" in a decimal-comma locale: tabs and
// decimal commas.  Its numbers are read as such without --decimal.
TEST(Dialect, TabFileWithDecimalCommas) {
  const std::string file = "y\tx\n1,5\t2\n2,25\t3,5\n3\t4,75\n4,5\t5\n";
  const json j = report_json(file, "unicode.txt");
  EXPECT_EQ(j.at("separator"), "\t");
  EXPECT_EQ(j.at("decimal"), ",");
  const json k = report_json("y\tx\n1.5\t2\n2.25\t3.5\n3\t4.75\n4.5\t5\n", "points.txt");
  EXPECT_EQ(k.at("decimal"), ".");
  EXPECT_EQ(j.at("coefficients"), k.at("coefficients"));
}

// One wording of "no case is complete", with or without factors.
TEST(OneWording, NoCompleteCase) {
  const std::string file = "y,x,g\n,1,2\n";
  for (const Options& o : {Options(), with({}, "", {"g"})}) {
    const std::string e = input_error(file, "one.csv", o);
    EXPECT_NE(e.find("no usable case: the one case lacks a value"), std::string::npos) << e;
  }
}

// Levels and --subset names in Windows-1252 are held as UTF-8: the JSON
// carries them and --ref names the level in UTF-8.
TEST(Levels, LegacyTextIsUtf8) {
  const std::string ete = "\xE9t\xE9";               // Windows-1252
  const std::string ete_utf8 = "\xC3\xA9t\xC3\xA9";  // UTF-8
  const std::string file = "y,x,g\n1,2,hiver\n2,3," + ete + "\n3,3.5,hiver\n5,1," + ete +
                           "\n4,2.5,hiver\n6,4," + ete + "\n";
  Options ref;
  ref.factors.refs["g"] = ete_utf8;
  const json j = report_json(file, "seasons.csv", ref);
  EXPECT_EQ(j.at("independent"), json({"x", "g[hiver]"}));
  ASSERT_EQ(j.at("factors").size(), 1u);
  EXPECT_EQ(j["factors"][0]["reference"], ete_utf8);

  const std::string named = "y,x,\xB0" "C\n1,2,1\n2,3,2\n3,3.5,3\n5,1,4\n4,2.5,5\n";
  const json k = report_json(named, "degrees.csv", with({"x"}, "\"\xB0" "C\" > 1"));
  EXPECT_EQ(k.at("subset").at("expression"), "\"\xC2\xB0" "C\" > 1");
  EXPECT_EQ(k.at("subset").at("cases_kept"), 4);
}

// --factor codes are numbers compared by value: 1, 01, 1.0 and +1 are one
// level, as R's factor() of the column read as numbers.
TEST(Levels, NumbersAreComparedByValue) {
  const std::string file = "y,x,g\n1,2,1\n2,3,01\n3,3.5,1.0\n5,1,+1\n4,2.5,2\n6,4,2.0\n7,1,10\n8,3,1e1\n";
  const json j = report_json(file, "codes.csv", with({}, "", {"g"}));
  ASSERT_EQ(j.at("factors").size(), 1u);
  EXPECT_EQ(j["factors"][0]["levels"], 3);
  EXPECT_EQ(j.at("independent"), json({"x", "g[2]", "g[10]"}));
}

// A column written with thousands separators becomes a factor, and the
// user is told why.
TEST(Levels, ThousandsSeparatorsAreNamed) {
  const std::string file = "y,n\n1,\"1,000\"\n2,\"2,500\"\n3,\"1,000\"\n4,\"2,500\"\n";
  const Report rep = report(file, "thousands.csv");
  ASSERT_FALSE(rep.r.warnings.empty());
  EXPECT_NE(rep.r.warnings[0].find("every level of \"n\" reads as a number once the thousands "
                                   "separators"),
            std::string::npos)
      << rep.r.warnings[0];
}

// --ref naming no level of a column of many names a few and the count.
TEST(Levels, UnknownReferenceNamesAFewLevels) {
  std::string file = "y,g\n";
  for (int i = 0; i < 5000; ++i) file += std::to_string(i % 7) + ",level" + std::to_string(i) + "\n";
  Options o;
  o.factors.refs["g"] = "nothing";
  const std::string e = input_error(file, "wide.csv", o);
  EXPECT_NE(e.find("has no level \"nothing\""), std::string::npos) << e.substr(0, 300);
  EXPECT_NE(e.find("(5000 in all)"), std::string::npos) << e.substr(0, 300);
  EXPECT_LT(e.size(), 1000u);
}

// --predict reads its file as the data file is read: the separator given,
// the header's rules (no repeated names, no more than 65536 columns).
TEST(Predict, ReadsItsFileAsTheDataFile) {
  const std::string data = "y;x\n1;1,5\n2;2\n2,5;3,5\n4;4\n";
  Options o;
  o.sel.sep = ';';
  o.predict_bytes = "x;z\n1,5;0\n";
  o.predict_file = "new.csv";
  const Report rep = report(data, "semi.csv", o);
  ASSERT_EQ(rep.predictions.size(), 1u);
  const json j = json::parse(rep.json);
  // The first case has x = 1.5: its fitted value is the prediction.
  const Options plain;
  const Report fitted = report(data, "semi.csv", plain);
  EXPECT_NEAR(rep.predictions[0].fit, fitted.r.fitted.at(0), 1e-12);

  struct {
    const char* name;
    std::string bytes;
    const char* what;
  } bad[] = {{"duplicate", "x,x\n1,2\n", "duplicate column name \"x\" (also column 1)"},
             {"wide", "x" + std::string(100000, ',') + "\n", "at least 65537 columns; at most 65536"},
             {"nul", std::string(1 << 20, '\0'), "NUL byte"}};
  for (const auto& b : bad) {
    Options p;
    p.predict_bytes = b.bytes;
    p.predict_file = "new.csv";
    const std::string e = input_error("y,x\n1,1\n2,2\n2.5,3.5\n4,4\n", "d.csv", p);
    EXPECT_NE(e.find(b.what), std::string::npos) << b.name << ": " << e.substr(0, 300);
  }
}

// Many --x names are looked up once each (a hash, not a scan per name).
TEST(Selection, ManyNamesAreCountedAgainstTheLimit) {
  std::string header = "y", row = "1";
  std::vector<std::string> x;
  for (int k = 1; k <= 20000; ++k) {
    header += ",x" + std::to_string(k);
    row += ",2";
    x.push_back("x" + std::to_string(k));
  }
  const std::string e = input_error(header + "\n" + row + "\n", "wide.csv", with(x));
  EXPECT_NE(e.find("20000 independent variables; the library analyses at most 19"),
            std::string::npos)
      << e.substr(0, 300);
}

}  // namespace
