/*
 * Forwards each report to the inner reporter while collecting frame rates and realtime factors by
 * benchmark name, then prints a ratio table once the inner reporter has finished. ReportRuns fills
 * measured_, Typical reduces an entry to one pair of rates, and PrintTable turns the frame rates
 * into nanoseconds and divides them. Nothing is printed about ratios until Finalize, because a
 * baseline may be reported after the benchmarks that are compared with it.
 */
#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zvk_bench {
namespace {

double CounterOr(const benchmark::UserCounters& counters, const char* name, double otherwise) {
  const auto found = counters.find(name);
  return found == counters.end() ? otherwise : found->second.value;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

}  // namespace

RatioReporter::RatioReporter(benchmark::BenchmarkReporter* inner) : inner_(inner) {}

bool RatioReporter::ReportContext(const Context& context) {
  // The library sets the streams on this reporter only, so they are handed on before the inner
  // reporter writes its first line.
  inner_->SetOutputStream(&GetOutputStream());
  inner_->SetErrorStream(&GetErrorStream());
  return inner_->ReportContext(context);
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  inner_->ReportRuns(runs);
  for (const Run& run : runs) {
    // Of the aggregates only the median is kept; a mean or a standard deviation would otherwise
    // count as one more repetition.
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.error_occurred || !(run.run_type == Run::RT_Iteration || median)) continue;
    const Rates rates{CounterOr(run.counters, "items_per_second", 0.0),
                      CounterOr(run.counters, "realtime_factor", 0.0)};
    // Rates are divided into 1e9 later, so a missing or zero rate must not enter the map. The
    // negated test turns NaN away too.
    if (!(rates.framesPerSecond > 0.0)) continue;
    // run_name has no aggregate suffix, so a median lands in the same entry as its repetitions.
    const std::string name = run.run_name.str();
    auto [entry, added] = measured_.try_emplace(name);
    if (added) entry->second.familyIndex = run.family_index;
    (median ? entry->second.median : entry->second.repetitions).push_back(rates);
  }
}

void RatioReporter::Finalize() {
  // The inner reporter finishes first so that the table follows its output. The cast fails for the
  // JSON and CSV reporters, whose output a table would make unparsable.
  inner_->Finalize();
  if (dynamic_cast<benchmark::ConsoleReporter*>(inner_) != nullptr) PrintTable();
}

RatioReporter::Rates RatioReporter::Typical(const Measured& measured) {
  // An entry exists only once a rate was pushed, so when this list is empty the repetitions are
  // not.
  if (!measured.median.empty()) return measured.median.back();
  std::vector<double> frames;
  std::vector<double> realtime;
  for (const Rates& rates : measured.repetitions) {
    frames.push_back(rates.framesPerSecond);
    realtime.push_back(rates.realtimeFactor);
  }
  return {Median(frames), Median(realtime)};
}

void RatioReporter::PrintTable() const {
  std::ostream& out = GetOutputStream();
  const auto copy = measured_.find(kCopyBaseline);
  const auto biquad = measured_.find(kBiquadBaseline);
  if (copy == measured_.end() || biquad == measured_.end()) {
    out << "\n(no ratio table: the filter left out a baseline)\n";
    return;
  }
  // 200 million frames per second become 5 ns per frame.
  const double copyNs = 1e9 / Typical(copy->second).framesPerSecond;
  const double biquadNs = 1e9 / Typical(biquad->second).framesPerSecond;

  // Baselines first, then in registration order: random interleaving
  // reports in another order every run.
  std::vector<std::string> order;
  for (const auto& [name, measured] : measured_) order.push_back(name);
  auto rank = [this](const std::string& name) {
    // false sorts before true, so the negated flag puts the baselines on top.
    const bool baseline = name == kCopyBaseline || name == kBiquadBaseline;
    return std::make_pair(!baseline, measured_.at(name).familyIndex);
  };
  std::sort(order.begin(), order.end(),
            [&rank](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  // 9 is the length of the heading "Benchmark", the narrowest the column may get.
  int width = 9;
  for (const std::string& name : order) width = std::max(width, static_cast<int>(name.size()));
  // The time of the benchmark whose name has `to` where name has `from`;
  // 0 when there is none.
  auto counterpartNs = [this](const std::string& name, const std::string& from,
                              const std::string& to) {
    const std::size_t at = name.find(from);
    if (at == std::string::npos) return 0.0;
    std::string other = name;
    other.replace(at, from.size(), to);
    const auto found = measured_.find(other);
    return found == measured_.end() ? 0.0 : 1e9 / Typical(found->second).framesPerSecond;
  };
  char line[512];
  out << "\nTime per frame (median over repetitions) against this run's baselines;\n"
         "x scalar: the scalar kernel's time over the vector kernel's, same input;\n"
         "x music: time over the same kernel's on music (the mono case)\n";
  std::snprintf(line, sizeof line, "%-*s %10s %9s %9s %11s %9s %8s\n", width, "Benchmark",
                "ns/frame", "x biquad", "x copy", "x realtime", "x scalar", "x music");
  out << line;
  for (const std::string& name : order) {
    const Rates rates = Typical(measured_.at(name));
    const double ns = 1e9 / rates.framesPerSecond;
    const double scalarNs = counterpartNs(name, "/vector/", "/scalar/");
    double musicNs = counterpartNs(name, "/silence", "/mono");
    // 0 means no counterpart, so a name without "/silence" gets a second try as a subnormal case.
    if (musicNs == 0.0) musicNs = counterpartNs(name, "/subnormal", "/mono");
    char speedUp[32] = "";
    char againstMusic[32] = "";
    // The two ratios point opposite ways: 12 ns scalar against 3 ns vector prints 4.00, a gain,
    // while 6 ns on silence against 3 ns on music prints 2.00, a slowdown. Without a counterpart
    // the column stays blank.
    if (scalarNs > 0.0) std::snprintf(speedUp, sizeof speedUp, "%.2f", scalarNs / ns);
    if (musicNs > 0.0) std::snprintf(againstMusic, sizeof againstMusic, "%.2f", ns / musicNs);
    std::snprintf(line, sizeof line, "%-*s %10.3f %9.2f %9.1f %11.1f %9s %8s\n", width,
                  name.c_str(), ns, ns / biquadNs, ns / copyNs, rates.realtimeFactor, speedUp,
                  againstMusic);
    out << line;
  }
  out.flush();
}

}  // namespace zvk_bench
