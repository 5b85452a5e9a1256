// zvk_parity: runs the same generated signals through a build of the
// module and writes every result, or compares two such result files.
//
//   zvk_parity render MODULE OUT     (libzvktech.so, or zvktech.dll under Wine)
//   zvk_parity compare A B           exit 0 when every stream and read-back is identical
//
// Streams (inputs and processed outputs) and parameter read-backs must match
// bit for bit. The run-times' own mathematics functions are reported too; a
// difference there is information about the two C run-times, not a failure.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tests/parity/math_probes.h"
#include "tests/parity/module_loader.h"
#include "tests/parity/record.h"
#include "tests/parity/scenarios.h"

namespace {

double ValueAt(const Record& record, std::size_t index) {
  const std::uint8_t* at = record.bytes.data() + index * record.width();
  switch (record.kind) {
    case RecordKind::Float32: {
      float value;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
    case RecordKind::Int32: {
      std::int32_t value;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
    case RecordKind::Float64: {
      double value;
      std::memcpy(&value, at, sizeof value);
      return value;
    }
  }
  return 0.0;
}

// Floating-point bits as integers in the order of the values they encode,
// so that a difference of n is n units in the last place.
std::int64_t Ordered(const Record& record, std::size_t index) {
  const std::uint8_t* at = record.bytes.data() + index * record.width();
  if (record.kind == RecordKind::Float64) {
    std::int64_t bits;
    std::memcpy(&bits, at, sizeof bits);
    return bits < 0 ? INT64_MIN - bits : bits;
  }
  std::int32_t bits;
  std::memcpy(&bits, at, sizeof bits);
  if (record.kind == RecordKind::Int32) return bits;
  return bits < 0 ? std::int64_t{INT32_MIN} - bits : bits;
}

int Render(const std::string& modulePath, const std::string& outPath) {
  std::vector<Record> records = RunScenarios(LoadModule(modulePath));
  for (Record& probe : ProbeMathFunctions()) records.push_back(std::move(probe));
  WriteRecords(outPath, records);
  std::printf("%zu records written to %s\n", records.size(), outPath.c_str());
  return 0;
}

// One line per record: identical, or how many values differ, where the
// first one is and the largest difference.
bool IsProbe(const Record& record) { return record.name.rfind(kFunctionPrefix, 0) == 0; }

int Compare(const std::string& firstPath, const std::string& secondPath) {
  const std::vector<Record> first = ReadRecords(firstPath);
  const std::vector<Record> second = ReadRecords(secondPath);
  if (first.size() != second.size()) {
    std::printf("record counts differ: %zu and %zu\n", first.size(), second.size());
    return 1;
  }
  int differing = 0, requiredDiffering = 0;
  for (std::size_t r = 0; r < first.size(); ++r) {
    const Record& a = first[r];
    const Record& b = second[r];
    if (a.name != b.name || a.kind != b.kind || a.count() != b.count()) {
      std::printf("%-40s layout differs from %s\n", a.name.c_str(), b.name.c_str());
      ++differing;
      ++requiredDiffering;
      continue;
    }
    std::size_t count = 0, firstIndex = 0;
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < a.count(); ++i) {
      if (std::memcmp(&a.bytes[i * a.width()], &b.bytes[i * b.width()], a.width()) == 0) continue;
      if (count++ == 0) firstIndex = i;
      const std::int64_t step = Ordered(a, i) - Ordered(b, i);
      largest = std::max(largest, static_cast<std::uint64_t>(step < 0 ? -step : step));
    }
    if (count == 0) {
      std::printf("%-40s %8zu values, bit-identical\n", a.name.c_str(), a.count());
    } else {
      ++differing;
      if (!IsProbe(a)) ++requiredDiffering;
      std::printf(
          "%-40s %8zu values, %zu differ; first at %zu (%.17g vs %.17g), "
          "largest by %llu%s\n",
          a.name.c_str(), a.count(), count, firstIndex, ValueAt(a, firstIndex),
          ValueAt(b, firstIndex), static_cast<unsigned long long>(largest),
          a.kind == RecordKind::Int32 ? "" : " ulp");
    }
  }
  std::printf("%d of %zu records differ, %d of them streams or read-backs\n", differing,
              first.size(), requiredDiffering);
  return requiredDiffering == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "render") return Render(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "compare") return Compare(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s render MODULE OUT | compare A B\n", argv[0]);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zvk_parity: %s\n", error.what());
    return 1;
  }
}
