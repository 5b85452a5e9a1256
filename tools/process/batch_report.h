// The results table of a batch run: one row per input, written as CSV or
// JSON (by the file's extension; "-" is CSV on standard output).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zvk_host {
class OutputTarget;
}  // namespace zvk_host

namespace zvk_process {

using zvk_host::OutputTarget;

enum class BatchStatus { Ok, Skipped, BadInput, Failed, Stopped };

// "ok", "skipped" (the output was there), "bad-input", "failed",
// "stopped" (the run ended before the file was finished).
const char* StatusName(BatchStatus status);

struct BatchRow {
  std::string input;
  std::string reference;  // empty unless a pair
  std::string output;
  BatchStatus status = BatchStatus::Stopped;
  std::string error;  // the failure's message
  std::string notes;  // the run's notes and warnings, "; " between them
  // Which channels played which role: the summary's mode ("stereo (ch0
  // left, ch1 right, against silence)"); empty unless processed.
  std::string roles;
  bool measured = false;  // the fields below hold a processed file's figures
  double durationSeconds = 0.0;
  std::uint32_t rate = 0;
  std::uint32_t engineRate = 0;
  int channels = 0;
  // Levels in dBFS. "in" is the processed input channel(s) (the reference
  // of a linked stream is left out), "out" every output channel.
  double peakInDb = 0.0;
  double rmsInDb = 0.0;
  double peakOutDb = 0.0;
  double rmsOutDb = 0.0;
  std::int64_t fullScaleIn = 0;  // samples of magnitude 1 or more
  std::int64_t fullScaleOut = 0;
  // The lift (host/lift_meter.h): over 100 ms windows where the input is
  // at -45 dBFS RMS or more; NaN when there are none.
  double meanLiftDb = 0.0;
  double maxLiftDb = 0.0;
  double sustainedLiftDb = 0.0;   // the largest over 1 s
  double liftAboveSeconds = 0.0;  // audible time lifted by more than 3 dB
  // The reference's loudest second (RMS) and where the lift begins at the
  // reference gain the run had; NaN without a reference.
  double referenceLoudestDbfs = 0.0;
  double liftOnsetDbfs = 0.0;
  double seconds = 0.0;  // wall time this file took, always filled
  // A skipped file's figures as an earlier report gave them (the columns
  // from duration_s up to seconds; its roles go to `roles`), or empty.
  std::vector<std::string> keptFields;
};

// The batch's line for a processed file, from its row: "lift +6.2 dB
// mean, +10.8 dB sustained, 4.1 s above 3 dB", and when nothing lifted
// because the reference stayed below the onset, that and what to change.
// FileLine puts the roles before it: "IN: ROLES; LIFT".
std::string LiftLine(const BatchRow& row);
std::string FileLine(const BatchRow& row);

// The column names, in order.
const std::vector<std::string>& ReportColumns();

// The row's fields as text in column order, as the CSV has them: numbers
// with fixed decimals, "-inf" for a silent level, empty for no value.
std::vector<std::string> ReportFields(const BatchRow& row);

std::string CsvReport(const std::vector<BatchRow>& rows);
// An array of one object per row; a silent level or a missing value is null.
std::string JsonReport(const std::vector<BatchRow>& rows);

// The report's file, opened before the run so that a report that cannot be
// written (no such directory, a directory) ends the run before it starts
// rather than after it: a temporary file beside it (or standard output for
// "-") that Write() fills and renames into place.
class ReportFile {
 public:
  // Throws InputError when the file cannot be made.
  explicit ReportFile(const std::string& path);
  ~ReportFile();  // removes the temporary file unless written
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  // Writes the table, CSV or JSON by the path's extension. Throws RunError.
  void Write(const std::vector<BatchRow>& rows);

 private:
  std::string path_;
  std::unique_ptr<OutputTarget> target_;
};
// An earlier report at `path`, CSV or JSON as WriteReport writes it: each
// row as its columns' texts (JSON's null as empty). None when the file is
// missing or is no such report.
std::vector<std::map<std::string, std::string>> ReadReport(const std::string& path);

// Gives each skipped row whose input, reference and output an earlier row
// of `earlier` had, processed or skipped, that row's figures: a resumed
// run's report keeps the levels of the files it did not redo.
void KeepEarlierFigures(const std::vector<std::map<std::string, std::string>>& earlier,
                        std::vector<BatchRow>& rows);

// Writes the table to `path` (through a temporary file and a rename, or to
// standard output for "-"). Throws InputError or RunError.
void WriteReport(const std::string& path, const std::vector<BatchRow>& rows);

}  // namespace zvk_process
