// The display reporter of the benchmark programs: the usual output, then a
// table of every benchmark's time per frame against the two baselines of
// the same run. Ratios, unlike nanoseconds, carry over between machines.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zvk_bench {

inline constexpr char kCopyBaseline[] = "Baseline/copy_64";
inline constexpr char kBiquadBaseline[] = "Baseline/biquad_64";

class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  // inner prints the runs as the command line asked (console, json, csv);
  // the table is added to console output only.
  explicit RatioReporter(benchmark::BenchmarkReporter* inner);

  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  struct Rates {
    double framesPerSecond;
    double realtimeFactor;
  };
  // Every repetition of one benchmark, and the median the library
  // computed, when it reported aggregates.
  struct Measured {
    std::int64_t familyIndex;  // registration order
    std::vector<Rates> repetitions;
    std::vector<Rates> median;
  };

  static Rates Typical(const Measured& measured);
  void PrintTable() const;

  benchmark::BenchmarkReporter* inner_;
  std::map<std::string, Measured> measured_;
};

}  // namespace zvk_bench
