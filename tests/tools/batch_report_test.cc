// The batch report's table and the lift it holds.
#include "tools/process/batch_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace zvk_test {
namespace {

using zvk_process::BatchRow;
using zvk_process::BatchStatus;

// A row with the values that are hard to write: a comma, quotes and a line feed in text, silence
// as minus infinity, and NaN where there is no figure. fullScaleOut is set and its input
// counterpart is not, so the expected "0,3" also shows the order of the two columns.
BatchRow Measured() {
  BatchRow row;
  row.input = "in/a,b \"x\".wav";
  row.output = "out/a.wav";
  row.status = BatchStatus::Ok;
  row.notes = "note: one\nnote: two";
  row.roles = "stereo (ch0 left, ch1 right, against silence)";
  row.measured = true;
  row.durationSeconds = 1.5;
  row.rate = 44100;
  row.engineRate = 44100;
  row.channels = 2;
  row.peakInDb = -1.23456;
  row.rmsInDb = -INFINITY;  // silence
  row.peakOutDb = 0.0;
  row.rmsOutDb = -20.0;
  row.fullScaleOut = 3;
  row.meanLiftDb = NAN;  // no window of audible input
  row.maxLiftDb = NAN;
  row.sustainedLiftDb = NAN;
  row.liftAboveSeconds = 0.0;
  row.referenceLoudestDbfs = NAN;
  row.liftOnsetDbfs = NAN;
  row.seconds = 0.25;
  return row;
}

TEST(BatchReport, CsvQuotesWhatNeedsItAndKeepsOneLinePerRow) {
  BatchRow failed;
  failed.input = "b.wav";
  failed.status = BatchStatus::BadInput;
  failed.error = "cannot read b.wav";
  const std::string csv = zvk_process::CsvReport({Measured(), failed});
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "path,reference,output,status,error,notes,roles,duration_s,rate_hz,engine_rate_hz,"
            "channels,peak_in_dbfs,rms_in_dbfs,peak_out_dbfs,rms_out_dbfs,full_scale_in,"
            "full_scale_out,mean_lift_db,max_lift_db,sustained_lift_db,lift_above_3db_s,"
            "reference_loudest_dbfs,lift_onset_dbfs,seconds");
  // Quotes are doubled inside a quoted field, and the line feed in the notes stays as it is, so
  // this row covers two lines of text and a reader has to honour the quotes. NaN becomes an empty
  // field while silence stays "-inf". -1.23456 is rounded to three decimals, -1.235.
  EXPECT_NE(
      csv.find("\n\"in/a,b \"\"x\"\".wav\",,out/a.wav,ok,,\"note: one\nnote: two\","
               "\"stereo (ch0 left, ch1 right, against "
               "silence)\",1.500000,44100,44100,2,-1.235,-inf,0.000,-20.000,0,3,,,,0.0,,,0.250\n"),
      std::string::npos)
      << csv;
  // The row was not measured, so its figures are empty rather than zero; the seconds are still
  // written.
  EXPECT_NE(csv.find("\nb.wav,,,bad-input,cannot read b.wav,,,,,,,,,,,,,,,,,,,0.000\n"),
            std::string::npos)
      << csv;
}

TEST(BatchReport, JsonHasNullWhereTheCsvIsEmptyOrInfinite) {
  const std::string json = zvk_process::JsonReport({Measured()});
  EXPECT_NE(json.find("\"path\": \"in/a,b \\\"x\\\".wav\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"notes\": \"note: one\\u000anote: two\""), std::string::npos) << json;
  // JSON has no infinity or NaN, so both become null, and silence can no longer be told from a
  // missing figure as it can in the CSV.
  EXPECT_NE(json.find("\"rms_in_dbfs\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"mean_lift_db\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"peak_in_dbfs\": -1.235"), std::string::npos) << json;
  EXPECT_NE(json.find("\"rate_hz\": 44100"), std::string::npos) << json;
  EXPECT_NE(json.find("\"roles\": \"stereo (ch0 left, ch1 right, against silence)\""),
            std::string::npos)
      << json;
  EXPECT_EQ(zvk_process::JsonReport({}), "[]\n");
}

// Names are bytes; the JSON stays valid UTF-8: well-formed sequences as
// they are, every other byte as the surrogate Python's surrogateescape
// gives it (U+DC80 + byte - 0x80).
TEST(BatchReport, JsonEscapesNamesThatAreNotUtf8) {
  // Worked through for 0xFF: 0xDC80 + 0xFF - 0x80 = 0xDCFF. A malformed sequence is escaped byte
  // by byte, so three bad bytes give three escapes. Some literals are split because a hex escape
  // would otherwise take a following "b" as another digit.
  const struct {
    const char* name;
    const char* json;
  } cases[] = {
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
      {"a\xff"
       "b\xfe",
       "a\\udcff"
       "b\\udcfe"},
      {"\xc0\xaf", "\\udcc0\\udcaf"},                        // overlong "/"
      {"\xed\xa0\x80", "\\udced\\udca0\\udc80"},             // a surrogate coded
      {"\xf4\x90\x80\x80", "\\udcf4\\udc90\\udc80\\udc80"},  // past U+10FFFF
      {"cut\xe2\x82", "cut\\udce2\\udc82"},
      {"\x80"
       "lead",
       "\\udc80"
       "lead"},
  };
  for (const auto& c : cases) {
    BatchRow row;
    row.input = c.name;
    const std::string json = zvk_process::JsonReport({row});
    // The closing quote is part of the search, so extra bytes after the name would fail too.
    EXPECT_NE(json.find(std::string("\"path\": \"") + c.json + "\""), std::string::npos)
        << c.json << "\n"
        << json;
  }
}

}  // namespace
}  // namespace zvk_test
