// Where OUT goes: every kind of path gets the processed stream and keeps
// its kind (a device, FIFO or link is never replaced by a plain file), a
// file keeps its mode; the extension chooses the format; the same run gives
// the same bytes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"

namespace zvk_test {
namespace {

constexpr int kRate = 48000;

struct Stat {
  bool exists;
  struct stat st;
};
Stat LStat(const std::string& path) {
  Stat s{};
  s.exists = lstat(path.c_str(), &s.st) == 0;
  return s;
}

// A stereo stream, written once as IN and once through the tool into a
// plain new file: the bytes every other kind of OUT must receive.
class OutputKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteWav(dir_.File("in.wav"), MakeStream(2, kRate, 4800, SampleType::Pcm16), 2,
                         kRate, SampleType::Pcm16));
    ToolResult run = RunProcessTool({"-q", dir_.File("in.wav"), dir_.File("expected.wav")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    expected_ = ReadBytes(dir_.File("expected.wav"));
    ASSERT_GT(expected_.size(), 4800u * 4);
  }
  ScratchDir dir_;
  std::string expected_;
};

TEST_F(OutputKinds, EachKindGetsTheStreamAndStaysWhatItWas) {
  struct Case {
    const char* name;
    // Makes OUT; returns the path to pass as OUT.
    std::function<std::string(const ScratchDir&)> make;
    // Checks after the run, with what standard output received.
    std::function<void(const ScratchDir&, const std::string& out, const std::string& stdoutBytes,
                       const std::string& expected)>
        check;
    bool pipedStdout = false;
  };
  const Case cases[] = {
      {"RegularFileOfMode640",
       [](const ScratchDir& d) {
         std::ofstream(d.File("o.wav")) << "old";
         chmod(d.File("o.wav").c_str(), 0640);
         return d.File("o.wav");
       },
       [](const ScratchDir&, const std::string& out, const std::string&, const std::string& e) {
         Stat s = LStat(out);
         ASSERT_TRUE(s.exists && S_ISREG(s.st.st_mode));
         EXPECT_EQ(s.st.st_mode & 07777, 0640u);
         EXPECT_EQ(ReadBytes(out), e);
       }},
      {"SymbolicLinkToAFileOfMode600",
       [](const ScratchDir& d) {
         std::ofstream(d.File("target.wav")) << "old";
         chmod(d.File("target.wav").c_str(), 0600);
         std::filesystem::create_symlink("target.wav", d.File("link.wav"));
         return d.File("link.wav");
       },
       [](const ScratchDir& d, const std::string& out, const std::string&, const std::string& e) {
         EXPECT_TRUE(S_ISLNK(LStat(out).st.st_mode)) << "the link was replaced";
         Stat target = LStat(d.File("target.wav"));
         EXPECT_EQ(target.st.st_mode & 07777, 0600u);
         EXPECT_EQ(ReadBytes(d.File("target.wav")), e);
       }},
      {"DanglingSymbolicLink",
       [](const ScratchDir& d) {
         std::filesystem::create_symlink("new.wav", d.File("link.wav"));
         return d.File("link.wav");
       },
       [](const ScratchDir& d, const std::string& out, const std::string&, const std::string& e) {
         EXPECT_TRUE(S_ISLNK(LStat(out).st.st_mode));
         EXPECT_EQ(ReadBytes(d.File("new.wav")), e);
       }},
      {"StandardOutputToAFile", [](const ScratchDir&) { return std::string("-"); },
       [](const ScratchDir&, const std::string&, const std::string& bytes, const std::string& e) {
         EXPECT_EQ(bytes, e);
       }},
      {"StandardOutputToAPipe", [](const ScratchDir&) { return std::string("-"); },
       [](const ScratchDir&, const std::string&, const std::string& bytes, const std::string& e) {
         EXPECT_EQ(bytes, e);
       },
       true},
      {"DevNull", [](const ScratchDir&) { return std::string("/dev/null"); },
       [](const ScratchDir&, const std::string& out, const std::string&, const std::string&) {
         EXPECT_TRUE(S_ISCHR(LStat(out).st.st_mode)) << "/dev/null was replaced";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const std::string out = c.make(scratch);
    const std::vector<std::string> args{"-q", dir_.File("in.wav"), out};
    ToolResult run =
        c.pipedStdout ? RunToolPiped(ZVK_PROCESS_PATH, args, "") : RunProcessTool(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    c.check(scratch, out, run.out, expected_);
    // Nothing but what the case made and wrote: no temporary files.
    for (const std::string& name : scratch.Entries()) {
      EXPECT_NE(name[0], '.') << "left behind: " << name;
    }
  }
}

TEST_F(OutputKinds, FifoIsWrittenDirectly) {
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string received;
  std::thread reader([&] { received = ReadBytes(fifo); });
  ToolResult run = RunProcessTool({"-q", dir_.File("in.wav"), fifo});
  reader.join();
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(S_ISFIFO(LStat(fifo).st.st_mode)) << "the FIFO was replaced";
  EXPECT_EQ(received, expected_);
}

// FLAC into a pipe or a FIFO is the file's bytes: its writer seeks back to
// fill in the header, which a pipe cannot do. The pipe's bytes decode, here
// by the tool itself reading them from standard input.
TEST_F(OutputKinds, FlacIntoAPipeOrFifoIsTheFilesBytes) {
  ToolResult file = RunProcessTool({"-q", dir_.File("in.wav"), dir_.File("out.flac")});
  ASSERT_EQ(file.exitStatus, 0) << file.err;
  const std::string fileBytes = ReadBytes(dir_.File("out.flac"));

  ToolResult piped =
      RunToolPiped(ZVK_PROCESS_PATH, {"-q", "-t", "flac", dir_.File("in.wav"), "-"}, "");
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::string fromFifo;
  std::thread reader([&] { fromFifo = ReadBytes(fifo); });
  ToolResult toFifo = RunProcessTool({"-q", "-t", "flac", dir_.File("in.wav"), fifo});
  reader.join();
  ASSERT_EQ(toFifo.exitStatus, 0) << toFifo.err;

  for (const std::string* bytes : {&piped.out, &fromFifo}) {
    EXPECT_EQ(*bytes, fileBytes);
    ToolResult decoded = RunToolPiped(ZVK_PROCESS_PATH, {"-q", "-t", "wav", "-", "-"}, *bytes);
    EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
    EXPECT_GT(decoded.out.size(), 4800u * 4);
  }
}

// A Unix socket is connected to and written as a stream.
TEST_F(OutputKinds, SocketIsConnectedToAndWritten) {
  const std::string path = dir_.File("sock");
  int server = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(server, 1), 0);
  std::string received;
  std::thread reader([&] {
    int client = accept(server, nullptr, nullptr);
    char buffer[65536];
    for (ssize_t n; (n = read(client, buffer, sizeof(buffer))) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
    }
    close(client);
  });
  ToolResult run = RunProcessTool({"-q", dir_.File("in.wav"), path});
  reader.join();
  close(server);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(S_ISSOCK(LStat(path).st.st_mode)) << "the socket was replaced";
  EXPECT_EQ(received, expected_);
}

// IN "-" reads standard input, from a pipe as well as from a file.
TEST_F(OutputKinds, StandardInputIsRead) {
  const std::string in = ReadBytes(dir_.File("in.wav"));
  ToolResult piped = RunToolPiped(ZVK_PROCESS_PATH, {"-q", "-", "-"}, in);
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(piped.out, expected_);
  // FLAC, which libsndfile cannot read from a pipe by itself.
  ToolResult flac = RunProcessTool({"-q", dir_.File("in.wav"), dir_.File("in.flac")});
  ASSERT_EQ(flac.exitStatus, 0) << flac.err;
  ToolResult fromFlac = RunToolPiped(ZVK_PROCESS_PATH, {"-q", "--type", "wav", "-", "-"},
                                     ReadBytes(dir_.File("in.flac")));
  ASSERT_EQ(fromFlac.exitStatus, 0) << fromFlac.err;
  EXPECT_EQ(fromFlac.out.size(), expected_.size());
}

// The extension (or --type, in any case) chooses the format; libsndfile
// reads back what was written.
TEST_F(OutputKinds, ExtensionChoosesTheFormat) {
  struct Case {
    const char* out;
    std::vector<std::string> extra;
    int format;  // major | subtype
  };
  const Case cases[] = {
      {"o.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"o.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"o.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"o.opus", {}, SF_FORMAT_OGG | SF_FORMAT_OPUS},
      {"o.aif", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"O.AIFF", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"o.caf", {}, SF_FORMAT_CAF | SF_FORMAT_PCM_16},
      {"o.w64", {}, SF_FORMAT_W64 | SF_FORMAT_PCM_16},
      {"o.au", {}, SF_FORMAT_AU | SF_FORMAT_PCM_16},
      {"o.mp3", {}, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
      {"o.rf64", {}, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {"noextension", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"typed.wav", {"--type", "FLAC"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"float.caf", {"--float"}, SF_FORMAT_CAF | SF_FORMAT_FLOAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    args.insert(args.end(), {dir_.File("in.wav"), dir_.File(c.out)});
    ToolResult run = RunProcessTool(args);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    ReadBack back = ReadWav(dir_.File(c.out));
    EXPECT_EQ(back.format, c.format);
    EXPECT_EQ(back.channels, 2);
    EXPECT_EQ(back.rate, kRate);
  }
}

// Two runs a second apart (PEAK chunks hold the time in seconds, Ogg serial
// numbers come from the clock) give the same bytes, through a file and a
// pipe alike.
TEST_F(OutputKinds, RepeatedRunsGiveTheSameBytes) {
  const std::vector<std::string> outs = {"f.wav", "f.aiff", "v.ogg", "o.opus", "l.flac", "m.mp3"};
  // The names end in ".1" and ".2", so --type names the format.
  auto runTyped = [&](const std::string& suffix) {
    for (const std::string& out : outs) {
      std::string type = out.substr(out.find('.') + 1);
      std::vector<std::string> args{"-q", "--type", type};
      if (type == "wav" || type == "aiff") args.push_back("--float");
      args.insert(args.end(), {dir_.File("in.wav"), dir_.File(out + suffix)});
      ToolResult run = RunProcessTool(args);
      ASSERT_EQ(run.exitStatus, 0) << out << run.err;
    }
  };
  runTyped(".1");
  const std::vector<std::string> toPipe{"-q", "--type", "ogg", dir_.File("in.wav"), "-"};
  ToolResult piped1 = RunToolPiped(ZVK_PROCESS_PATH, toPipe, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  runTyped(".2");
  ToolResult piped2 = RunToolPiped(ZVK_PROCESS_PATH, toPipe, "");
  for (const std::string& out : outs) {
    SCOPED_TRACE(out);
    const std::string first = ReadBytes(dir_.File(out + ".1"));
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, ReadBytes(dir_.File(out + ".2")));
  }
  ASSERT_EQ(piped1.exitStatus, 0) << piped1.err;
  EXPECT_EQ(piped1.out, piped2.out);
  EXPECT_EQ(piped1.out, ReadBytes(dir_.File("v.ogg.1")));
}

}  // namespace
}  // namespace zvk_test
