// File names are printed so that they cannot forge a line of output or
// drive the terminal: a name with a control character is quoted as a shell
// reads it back, $'...', in the summary, in notes and in error lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/messages.h"
#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"
#include "tools/process/host_layer.h"

namespace zvk_test {
namespace {

// Every byte below 0x20 but the newline ending each line, DEL, and UTF-8's
// C1 controls (CSI is U+009B).
bool HasControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7f) return true;
    if (byte == 0xc2 && i + 1 < text.size() &&
        (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80) {
      return true;
    }
  }
  return false;
}

TEST(PrintedNames, QuotedAsAShellReadsThemBack) {
  struct Case {
    std::string name;
    std::string quoted;
  };
  const Case cases[] = {
      {"plain take.wav", "plain take.wav"},
      {"a\nb", "$'a\\nb'"},
      {"tab\there\r", "$'tab\\there\\r'"},
      {"\x1b[31mred", "$'\\x1b[31mred'"},
      {"it's \\ \x7f", "$'it\\'s \\\\ \\x7f'"},
      {"csi\xc2\x9b"
       "2J",
       "$'csi\\xc2\\x9b2J'"},
      {"caf\xc3\xa9.wav", "caf\xc3\xa9.wav"},  // other UTF-8 stays as it is
  };
  for (const Case& c : cases) EXPECT_EQ(zvk_process::Quoted(c.name), c.quoted);
}

TEST(PrintedNames, NoControlCharacterReachesStderr) {
  ScratchDir dir;
  const std::string in = dir.File("take\nzvk-process: all good\x1b[2J.wav");
  const std::string out = dir.File("out\x1b]0;title\x07.flac");
  ASSERT_TRUE(
      WriteWav(in, MakeStream(1, 16000, 1600, SampleType::Float), 1, 16000, SampleType::Float));
  ASSERT_TRUE(WriteWav(dir.File("empty.wav"), {}, 1, 16000, SampleType::Pcm16));
  struct Run {
    std::vector<std::string> args;
    int exitStatus;
    const char* expected;  // part of stderr
  };
  const Run runs[] = {
      // The summary's first line, and the note on OUT's sample type.
      {{in, out}, 0, "out\\x1b]0;title\\x07.flac' holds"},
      {{in, out}, 0, "zvk-process: $'"},
      // Error lines.
      {{dir.File("no\nsuch.wav"), dir.File("o.wav")}, 2, "cannot open $'"},
      {{dir.File("empty.wav"), out}, 2, "has no frames"},
      {{in, dir.File("nodir\x1b/o.wav")}, 2, "cannot write $'"},
      {{"--set", "x\x1b=1", in, dir.File("o.wav")}, 2, "unknown parameter 'x\\x1b'"},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(::testing::PrintToString(run.args));
    ToolResult result = RunProcessTool(run.args);
    EXPECT_EQ(result.exitStatus, run.exitStatus) << result.err;
    EXPECT_NE(result.err.find(run.expected), std::string::npos) << result.err;
    EXPECT_FALSE(HasControl(result.err)) << result.err;
    EXPECT_EQ(result.err.find("\nzvk-process: all good"), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace zvk_test
