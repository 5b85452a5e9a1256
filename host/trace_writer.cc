/*
 * Formats each TraceRow as one line of comma-separated text on a stdio stream and reports write
 * trouble only at the end. Both constructors open the stream on a duplicate descriptor and put the
 * header line out first, so rows can follow at once. Write() leaves stream errors unchecked;
 * Commit() collects them, closes the stream and then commits the target, if there is one. After
 * Commit() the stream is gone, so no further Write() or Commit() may follow.
 */
#include "host/trace_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/errors.h"
#include "host/messages.h"
#include "host/output_target.h"
#include "host/signal_stats.h"

namespace zvk_host {
namespace {

// printf gives "-nan" for some NaNs; the trace always says "nan".
void PutNumber(std::FILE* file, const char* format, double value) {
  if (std::isnan(value)) {
    std::fputs(",nan", file);
  } else {
    std::fprintf(file, format, value);
  }
}

}  // namespace

const char* TraceWriter::Header() {
  return "time_s,frames,primary_dbfs,reference_dbfs,output_dbfs,gain_db,"
         "gain_curve_mean,mix_curve_mean,gain_state,reference_scale,"
         "band_gain_0,band_gain_1,band_gain_2,band_gain_3,band_gain_4,band_gain_5";
}

TraceWriter::TraceWriter(const std::string& path)
    : path_(path), target_(std::make_unique<OutputTarget>(path, true)) {
  // The stream closes its own copy, which leaves the target's descriptor open for the target's
  // Commit().
  int fd = dup(target_->fd());
  file_ = fd < 0 ? nullptr : fdopen(fd, "w");
  if (file_ == nullptr)
    throw RunError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
  std::fprintf(file_, "%s\n", Header());
}

TraceWriter::TraceWriter(int fd) : path_("the trace for the plot") {
  int copy = dup(fd);
  file_ = copy < 0 ? nullptr : fdopen(copy, "w");
  if (file_ == nullptr)
    throw RunError("cannot write " + Quoted(path_) + ": " + std::strerror(errno));
  std::fprintf(file_, "%s\n", Header());
}

TraceWriter::~TraceWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

void TraceWriter::Write(const TraceRow& row) {
  double primaryDb = ToDecibels(row.primaryRms);
  double outputDb = ToDecibels(row.outputRms);
  // The effective gain needs sound on both sides.
  double gainDb = (row.primaryRms > 0.0 && row.outputRms > 0.0) ? outputDb - primaryDb : NAN;
  std::fprintf(file_, "%.6f,%lld", row.time, static_cast<long long>(row.frames));
  PutNumber(file_, ",%.3f", primaryDb);
  PutNumber(file_, ",%.3f", ToDecibels(row.referenceRms));
  PutNumber(file_, ",%.3f", outputDb);
  PutNumber(file_, ",%.3f", gainDb);
  const ZVKEngineSnapshot& engine = row.engine;
  // NAN stands in for curve means that are not valid, so the row keeps its column count.
  PutNumber(file_, ",%.9g", engine.curvesValid ? engine.gainCurveMean : NAN);
  PutNumber(file_, ",%.9g", engine.curvesValid ? engine.mixCurveMean : NAN);
  std::fprintf(file_, ",%d", static_cast<int>(engine.gainState));
  PutNumber(file_, ",%.9g", engine.referenceScale);
  // Writes one column per element, so the array's length must match the band_gain names in
  // Header().
  for (float gain : engine.bandGain) PutNumber(file_, ",%.9g", gain);
  std::fputc('\n', file_);
}

void TraceWriter::Commit() {
  bool failed = std::ferror(file_) != 0;
  // fclose comes first in the expression so that it runs even after an earlier error; it flushes
  // buffered rows, so a full disk may show up only here.
  failed = std::fclose(file_) != 0 || failed;
  file_ = nullptr;
  if (failed) throw RunError("cannot write " + Quoted(path_));
  if (target_) target_->Commit();
}

}  // namespace zvk_host
