// The whole run's progress line and last line.
#include "tools/process/batch_progress.h"

#include <gtest/gtest.h>

#include <string>

namespace zvk_test {
namespace {

using zvk_process::BatchCounts;

TEST(BatchProgress, TimeLeftFollowsThePaceOfTheFilesDone) {
  // The counts are total, processed, skipped, bad input, failed and seconds of audio. In the third
  // case 9000 s of audio in 1500 s is 6.0x, and 100 files took 15 s each, so the 300 left need
  // 4500 s, or 1:15:00.
  const struct {
    BatchCounts counts;
    double elapsed;
    const char* line;
  } cases[] = {
      {{10, 0, 0, 0, 0, 0.0}, 1.0, "0/10 files, 0.00 h of audio, - real time, -:-- left"},
      {{10, 3, 1, 1, 0, 3600.0}, 10.0, "5/10 files, 1.00 h of audio, 360.0x real time, 0:10 left"},
      {{400, 100, 0, 0, 0, 9000.0},
       1500.0,
       "100/400 files, 2.50 h of audio, 6.0x real time, 1:15:00 left"},
      {{4, 2, 1, 0, 1, 60.0}, 2.0, "4/4 files, 0.02 h of audio, 30.0x real time, 0:00 left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zvk_process::ProgressLine(c.counts, c.elapsed),
              std::string("zvk-process: ") + c.line);
  }
}

TEST(BatchProgress, TheLastLineCountsEveryOutcome) {
  // Bad inputs count among the failed: 2 + 1 gives 3.
  EXPECT_EQ(zvk_process::SummaryLine({7, 3, 1, 2, 1, 5400.0}, 12.0),
            "zvk-process: 7 files: 3 processed, 1 skipped, 3 failed (2 bad input); 1.50 h of "
            "audio in 12.0 s, 450.0x real time");
  // One file takes the singular, zero bad inputs drop the parenthesis, and no audio gives "-" as
  // the pace.
  EXPECT_EQ(zvk_process::SummaryLine({1, 0, 1, 0, 0, 0.0}, 0.01),
            "zvk-process: 1 file: 0 processed, 1 skipped, 0 failed; 0.00 h of audio in 0.0 s, - "
            "real time");
}

}  // namespace
}  // namespace zvk_test
