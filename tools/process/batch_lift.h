// The lift a run gives the processed channel, for a batch's report: the
// output's level over the input's in dB, host buffer by host buffer (the
// trace's gain_db), over the buffers with sound on both sides.
#pragma once

#include <cstdint>

namespace zvk_process {

struct LiftStats {
  double sumDb = 0.0;
  double maxDb = 0.0;
  std::int64_t buffers = 0;  // buffers with sound in and out

  void Add(double inputRms, double outputRms);
  // NaN when no buffer had sound on both sides.
  double MeanDb() const;
  double MaxDb() const;
};

}  // namespace zvk_process
