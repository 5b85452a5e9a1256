// An output named through a symbolic link in a sticky world-writable
// directory (/tmp) is written only where the kernel would follow the link:
// the link belongs to the caller or to the directory's owner, or the
// directory is not shared. A link another user planted there is refused
// with exit status 2 and its target is left as it was.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"

namespace zvk_test {
namespace {

struct LinkCase {
  const char* name;
  mode_t dirMode;     // of the directory holding the link
  bool dirIsOthers;   // the directory belongs to the other user
  bool linkIsOthers;  // the link belongs to the other user
  bool followed;
  bool chained = false;  // OUT is the caller's own link to the link in the directory
};

std::vector<std::string> EntriesOf(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class PlantedLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(PlantedLink, IsFollowedOnlyWhereTheKernelWouldFollowIt) {
  const LinkCase& c = GetParam();
  const passwd* other = getpwnam("nobody");
  if (geteuid() != 0 || other == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(1, 8000, 800, SampleType::Pcm16), 1, 8000,
                       SampleType::Pcm16));
  const std::string secret = dir.File("secret");
  std::ofstream(secret) << "root's own file\n";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string shared = dir.File("shared");
  ASSERT_TRUE(std::filesystem::create_directory(shared));
  ASSERT_EQ(chmod(shared.c_str(), c.dirMode), 0);
  if (c.dirIsOthers) {
    ASSERT_EQ(chown(shared.c_str(), other->pw_uid, other->pw_gid), 0);
  }
  const std::string link = shared + "/out.wav";
  std::filesystem::create_symlink(secret, link);
  if (c.linkIsOthers) {
    ASSERT_EQ(lchown(link.c_str(), other->pw_uid, other->pw_gid), 0);
  }

  std::string out = link;
  if (c.chained) {
    out = dir.File("mine.wav");
    std::filesystem::create_symlink(link, out);
  }

  ToolResult run = RunProcessTool({"-q", dir.File("in.wav"), out});
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  if (c.followed) {
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(ReadWav(secret).codes.size(), 800u);
  } else {
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_NE(run.err.find("belongs to another user"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(secret), "root's own file\n");
  }
  EXPECT_EQ(std::vector<std::string>{"out.wav"}, EntriesOf(shared));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedLink,
    ::testing::Values(LinkCase{"OthersLinkInStickyWorldWritable", 01777, false, true, false},
                      LinkCase{"OthersLinkInOthersStickyDir", 01777, true, true, true},
                      LinkCase{"OwnLinkInStickyWorldWritable", 01777, true, false, true},
                      LinkCase{"OthersLinkInWorldWritableNotSticky", 0777, false, true, true},
                      LinkCase{"OthersLinkInStickyNotWorldWritable", 01775, false, true, true},
                      LinkCase{"OwnLinkToOthersLinkInStickyWorldWritable", 01777, false, true,
                               false, true}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// The same rule for every directory on the way to an output, not only its
// last component: a link another user planted in a sticky world-writable
// directory may not lead a root run into a directory of its choosing,
// whether the run writes a file there, makes DIR or its subdirectories
// there, or writes its report there. The caller's own link is followed.
TEST(PlantedDirectoryLink, IsFollowedOnlyWhereTheKernelWouldFollowIt) {
  const passwd* other = getpwnam("nobody");
  if (geteuid() != 0 || other == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  const struct {
    const char* name;
    bool linkIsOthers;
    std::vector<std::string> args;  // @ is the scratch directory, $ the shared one
  } cases[] = {
      {"OutUnderTheLink", true, {"@in.wav", "$/link/out.wav"}},
      {"OutDeeperUnderTheLink", true, {"@in.wav", "$/link/sub/../out.wav"}},
      {"OutDirUnderTheLink", true, {"--out-dir", "$/link/made/deeper", "@in.wav"}},
      {"OutDirIsTheLink", true, {"--out-dir", "$/link", "@in.wav"}},
      {"ReportUnderTheLink", true, {"--out-dir", "@out", "--report", "$/link/r.csv", "@in.wav"}},
      {"OwnLinkIsFollowed", false, {"--out-dir", "$/link/made", "@in.wav"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(1, 8000, 800, SampleType::Pcm16), 1, 8000,
                         SampleType::Pcm16));
    const std::string victim = dir.File("victim");
    ASSERT_TRUE(std::filesystem::create_directory(victim));
    ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
    const std::string shared = dir.File("shared");
    ASSERT_TRUE(std::filesystem::create_directory(shared));
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string link = shared + "/link";
    std::filesystem::create_symlink(victim, link);
    if (c.linkIsOthers) {
      ASSERT_EQ(lchown(link.c_str(), other->pw_uid, other->pw_gid), 0);
    }

    std::vector<std::string> args{"-q"};
    for (std::string arg : c.args) {
      if (arg.starts_with('@')) arg = dir.File(arg.substr(1));
      if (arg.starts_with('$')) arg = shared + arg.substr(1);
      args.push_back(arg);
    }
    ToolResult run = RunProcessTool(args);
    if (c.linkIsOthers) {
      EXPECT_EQ(run.exitStatus, 2) << run.err;
      EXPECT_NE(run.err.find("belongs to another user"), std::string::npos) << run.err;
      EXPECT_TRUE(EntriesOf(victim).empty()) << "written into the link's target";
    } else {
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_FALSE(EntriesOf(victim).empty());
    }
  }
}

}  // namespace
}  // namespace zvk_test
