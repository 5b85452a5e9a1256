// The parameter names of --list-params: each maps to its id, setting by
// name equals setting by id, and the listed defaults are what the module
// reports after initialisation.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/module_host.h"
#include "host/parameter_table.h"
#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"
#include "tools/process/host_layer.h"
#include "tools/process/options.h"

namespace zvk_test {
namespace {

using zvk_process::kParameters;

// One row of the --list-params table. The default stays as text, so a test can compare the printed
// form itself and not only its numeric value.
struct ListedParameter {
  std::uint32_t id;
  std::string name;
  std::string defaultText;
};

// Runs the tool and splits each line after the header at white space. A line with fewer than four
// fields, or whose first field is no number, is dropped without a failure, so a caller that needs
// every row must check the count. The exit status is checked with EXPECT because gtest's ASSERT
// macros need a function returning void.
std::vector<ListedParameter> ListParams() {
  ToolResult run = RunProcessTool({"--list-params"});
  EXPECT_EQ(run.exitStatus, 0);
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);  // header
  std::vector<ListedParameter> listed;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    ListedParameter p{};
    std::string unit;
    // The unit is read only to reach the default behind it, so each of the first four columns must
    // be a single word; anything after them is ignored.
    if (fields >> p.id >> p.name >> unit >> p.defaultText) listed.push_back(p);
  }
  return listed;
}

TEST(ParameterNames, ListCoversEveryIdOnceWithNamesDerivedFromTheIdNames) {
  const std::vector<ListedParameter> listed = ListParams();
  const std::vector<std::string> expected = {"engine-enable",
                                             "input-gain-db",
                                             "post-gain-db",
                                             "bypass-gain-db",
                                             "extra-band-enable",
                                             "limiter-enable",
                                             "fixed-mix-percent",
                                             "detector-enable",
                                             "sensitivity-percent",
                                             "ceiling-percent",
                                             "mix-offset-percent",
                                             "reference-gain-db",
                                             "reference-analysis-enable",
                                             "primary-analysis-enable",
                                             "reference-divisor",
                                             "planar-input",
                                             "independent-channels"};
  // Stops here on a mismatch, since the loop indexes expected by the positions of listed.
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // Ids run from 0 without gaps in row order, which is what lets an id serve as an index into
    // kParameters.
    EXPECT_EQ(listed[i].id, i);
    EXPECT_EQ(listed[i].name, expected[i]);
    // The names contain "-" themselves, so this also shows that the minus sign after "=" stays
    // with the value. The same -7 must parse for every row, switches included.
    zvk_process::ParameterSetting byName = zvk_process::ParseSetting(listed[i].name + "=-7");
    zvk_process::ParameterSetting byId = zvk_process::ParseSetting(std::to_string(i) + "=-7");
    EXPECT_EQ(byName.id, i);
    EXPECT_EQ(byId.id, i);
    EXPECT_EQ(byName.value, -7);
  }
}

// Names match in any case and with "_" for "-", as other audio tools
// spell them.
TEST(ParameterNames, ShortNamesAndIdsFindTheirRowsAndNothingElseMatches) {
  struct Lookup {
    const char* key;
    int id;  // -1: not found
  };
  // A name may drop its unit ending: "sensitivity" finds sensitivity-percent, but "planar" does
  // not find planar-input. Ids are read as decimal, so "007" is 7, and 17 is one past the last.
  // 4294967304 is 2^32 + 8, which would wrap to id 8 if it were cut to 32 bits.
  const Lookup lookups[] = {{"sensitivity", 8},
                            {"input-gain", 1},
                            {"mix-offset", 10},
                            {"reference-gain", 11},
                            {"0", 0},
                            {"16", 16},
                            {"007", 7},
                            {"17", -1},
                            {"4294967304", -1},
                            {"", -1},
                            {"Sensitivity", 8},
                            {"INPUT_GAIN_DB", 1},
                            {"Mix_Offset", 10},
                            {"sensitivity_", -1},
                            {"sensitivity-", -1},
                            {"-1", -1},
                            {"planar", -1},
                            {"_1", -1}};
  for (const Lookup& l : lookups) {
    const zvk_process::ParameterInfo* info = zvk_process::FindParameter(l.key);
    SCOPED_TRACE(l.key);
    if (l.id < 0) {
      EXPECT_EQ(info, nullptr);
    } else {
      // Must stop the test on null, because the next line dereferences the pointer.
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->id, static_cast<std::uint32_t>(l.id));
    }
  }
}

TEST(ParameterNames, ListedDefaultsAreWhatTheModuleReportsAfterInitialisation) {
  zvk_process::ModuleHost host;
  ASSERT_TRUE(host.Initialize(48000, 2));
  for (const ListedParameter& p : ListParams()) {
    SCOPED_TRACE(p.name);
    const zvk_process::ParameterInfo& info = kParameters[p.id];
    std::optional<std::int32_t> held = host.Get(p.id);
    // A parameter that is not readable must yield no value at all, rather than a zero or its
    // default.
    if (info.readable) {
      ASSERT_TRUE(held.has_value());
      EXPECT_EQ(p.defaultText, std::to_string(*held));
    } else {
      EXPECT_FALSE(held.has_value());
    }
  }
}

// Every parameter set by name gives the same OUT as set by id, sample for
// sample, on a stereo stream (so that ids 15 and 16 act too).
TEST(ParameterNames, SetByNameEqualsSetById) {
  ScratchDir dir;
  const int rate = 24000;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(2, rate, 6000, SampleType::Float), 2, rate,
                       SampleType::Float));
  // Decibel rows are tested first and get -9 whatever their default. Of the rest, a default of 0
  // becomes 1, a switch that is on becomes 0, and any other value becomes 40. A new parameter
  // whose default equals the value chosen here would make its comparison prove nothing.
  for (const zvk_process::ParameterInfo& info : kParameters) {
    SCOPED_TRACE(std::string(info.name));
    // A value away from the default, so the setting matters.
    std::string value = info.kind == zvk_process::ParameterKind::Decibel  ? "-9"
                        : info.defaultValue == 0                          ? "1"
                        : info.kind == zvk_process::ParameterKind::Switch ? "0"
                                                                          : "40";
    ToolResult byName = RunProcessTool({"-q", "--set", std::string(info.name) + "=" + value,
                                        dir.File("in.wav"), dir.File("name.wav")});
    ToolResult byId = RunProcessTool({"-q", "--set", std::to_string(info.id) + "=" + value,
                                      dir.File("in.wav"), dir.File("id.wav")});
    // Both output names are reused for each parameter, so a failed run must end the test before
    // files from an earlier pass could be compared.
    ASSERT_EQ(byName.exitStatus, 0) << byName.err;
    ASSERT_EQ(byId.exitStatus, 0) << byId.err;
    EXPECT_EQ(ReadWav(dir.File("name.wav")).samples, ReadWav(dir.File("id.wav")).samples);
  }
}

}  // namespace
}  // namespace zvk_test
