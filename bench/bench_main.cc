// main of every benchmark program: the library's flags, and the ratio
// table after the usual output.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ratio_reporter.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // A filter that selects benchmarks keeps the baselines too, so that the
  // table always has ratios; an excluding filter ("-...") is left alone.
  std::string filter = benchmark::GetBenchmarkFilter();
  if (!filter.empty() && filter != "all" && filter != "." && filter[0] != '-') {
    filter = "^Baseline/|" + filter;
  }
  zvk_bench::RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
  benchmark::RunSpecifiedBenchmarks(&reporter, filter);
  benchmark::Shutdown();
  return 0;
}
