// The command line of zvk-process, parsed without running it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/errors.h"
#include "tools/process/host_layer.h"
#include "tools/process/options.h"

namespace zvk_process {
namespace {

// Puts a program name first, where a real command line has it, so the arguments under test begin
// at index 1. Only pointers are stored; the callers pass string literals, which outlive the
// vector.
std::vector<const char*> Argv(std::initializer_list<const char*> args) {
  std::vector<const char*> argv = {"zvk-process"};
  argv.insert(argv.end(), args);
  return argv;
}

Options Parse(std::initializer_list<const char*> args) {
  std::vector<const char*> argv = Argv(args);
  return ParseOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(ParseOptions, KeepsSettingsInOrderAndReadsBothOptionForms) {
  Options o = Parse({"--set", "sensitivity=50", "--set=8=60", "--buffer=256", "--independent",
                     "--trace", "t.csv", "--float", "in.wav", "out.wav"});
  ASSERT_EQ(o.settings.size(), 2u);
  // The name sensitivity resolves to parameter 8, the same one the second option gives by number.
  // Both entries are kept in order rather than merged.
  EXPECT_EQ(o.settings[0].id, 8u);
  EXPECT_EQ(o.settings[0].value, 50);
  EXPECT_EQ(o.settings[1].value, 60);
  EXPECT_EQ(o.bufferFrames, 256u);
  EXPECT_TRUE(o.independent);
  EXPECT_TRUE(o.floatOutput);
  EXPECT_EQ(o.trace, "t.csv");
  EXPECT_EQ(o.input, "in.wav");
  EXPECT_EQ(o.output, "out.wav");

  Options paired = Parse({"--primary", "p.wav", "--reference", "r.wav", "--pad", "out.wav"});
  EXPECT_EQ(paired.primary, "p.wav");
  EXPECT_EQ(paired.reference, "r.wav");
  EXPECT_TRUE(paired.pad);
  EXPECT_EQ(paired.output, "out.wav");

  // After a bare \"--\" the rest is taken as file names, even where it looks like an option.
  Options dashed = Parse({"--", "--set", "-q"});
  EXPECT_EQ(dashed.input, "--set");
  EXPECT_EQ(dashed.output, "-q");
  EXPECT_TRUE(dashed.settings.empty());
}

TEST(ParseOptions, RejectsInconsistentCommandLines) {
  // Each row breaks one rule: too few or too many files, half a pair, a pair mixed with IN, --pad
  // without a pair, a buffer size out of range (1048577 is 2^20 + 1), a missing or unwanted value,
  // --demo with IN or a trace, an unknown option.
  const std::vector<std::vector<const char*>> bad = {
      {"in.wav"},
      {"a", "b", "c"},
      {"--primary", "p.wav", "out.wav"},
      {"--reference", "r.wav", "out.wav"},
      {"--primary", "p", "--reference", "r", "in.wav", "out.wav"},
      {"--pad", "in.wav", "out.wav"},
      {"--buffer", "-1", "in.wav", "out.wav"},
      {"--buffer", "1048577", "in.wav", "out.wav"},
      {"--buffer"},
      {"--float=yes", "in.wav", "out.wav"},
      {"--demo", "d", "in.wav"},
      {"--demo", "d", "--trace", "t.csv"},
      {"-x", "in.wav", "out.wav"},
  };
  for (const auto& args : bad) {
    std::vector<const char*> argv = {"zvk-process"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The message prints the row's first argument, so no row may be empty.
    EXPECT_THROW(ParseOptions(static_cast<int>(argv.size()), argv.data()), InputError) << args[0];
  }
}

}  // namespace
}  // namespace zvk_process
