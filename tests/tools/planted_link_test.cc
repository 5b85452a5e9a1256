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

}  // namespace
}  // namespace zvk_test
