// Which files a batch takes and where their outputs go.
#include "tools/process/batch_inputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/errors.h"
#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"
#include "tools/process/host_layer.h"

namespace zvk_test {
namespace {

namespace fs = std::filesystem;
using zvk_process::BatchItem;
using zvk_process::CollectBatchItems;
using zvk_process::Options;

// Makes the parent directories first, since std::ofstream creates a file but not its directories.
// The one byte written is no audio, so tests that collect these files also show that collecting
// goes by name and does not decode.
void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "x";
}

// Keeps order and duplicates, so one comparison checks which files were taken, how often and in
// what sequence.
std::vector<std::string> Inputs(const std::vector<BatchItem>& items) {
  std::vector<std::string> inputs;
  for (const BatchItem& item : items) inputs.push_back(item.input);
  return inputs;
}

// The mapping is on the text of the path; the test creates none of these files. A leading "/" or
// "./" goes, doubled separators merge, and ".." cancels the part before it. A ".." with nothing
// left to cancel is dropped: in "set/../../a.wav" the first removes "set", the second has nothing
// to remove, and "a.wav" remains.
TEST(BatchInputs, MirroredPathsStayUnderTheOutputDirectory) {
  const struct {
    const char* path;
    const char* mirrored;
  } cases[] = {
      {"a.wav", "a.wav"},
      {"./set/a.wav", "set/a.wav"},
      {"set//part/../a.wav", "set/a.wav"},
      {"/data/set/a.wav", "data/set/a.wav"},
      {"../../up/a.wav", "up/a.wav"},
      {"set/../../a.wav", "a.wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(zvk_process::MirroredPath(c.path), c.mirrored) << c.path;
}

TEST(BatchInputs, TypeReplacesTheExtension) {
  // An empty type means the input's own extension stays.
  EXPECT_EQ(zvk_process::OutputPathFor("out", "set/a.wav", ""), "out/set/a.wav");
  // The type is lowered for the name, so "FLAC" gives ".flac".
  EXPECT_EQ(zvk_process::OutputPathFor("out", "set/a.wav", "FLAC"), "out/set/a.flac");
  // With no extension to replace, the type is appended.
  EXPECT_EQ(zvk_process::OutputPathFor("out", "set/noext", "ogg"), "out/set/noext.ogg");
}

TEST(BatchInputs, AudioNamesAreThoseAFormatHasAndNotHidden) {
  // Case does not matter, and in "c.d.ogg" the last extension decides.
  for (const char* name : {"a.wav", "B.FLAC", "c.d.ogg", "e.opus", "f.aiff", "g.mp3"}) {
    EXPECT_TRUE(zvk_process::LooksLikeAudio(name)) << name;
  }
  // A bare "wav" is a name without an extension. ".a.wav.Xy12Ab" has the form of the temporaries
  // that RemoveStaleTemporaries clears, so a walk must not take one as an input.
  for (const char* name : {"notes.txt", "wav", ".a.wav.Xy12Ab", ".hidden.wav", "a.wav.bak"}) {
    EXPECT_FALSE(zvk_process::LooksLikeAudio(name)) << name;
  }
}

TEST(BatchInputs, DirectoriesAreWalkedInOrderPassingOverHiddenOtherAndTheOutputDirectory) {
  ScratchDir dir;
  const std::string root = dir.File("in");
  // Created out of order on purpose of the check below: the expected list is sorted by path, with
  // "a/b/c.aiff" before "a/z.flac" and "b.wav".
  for (const char* name : {"b.wav", "a/z.flac", "a/b/c.aiff", "readme.txt", ".hidden/d.wav",
                           "a/.e.wav", "out/done.wav"}) {
    Touch(root + "/" + name);
  }
  Options options;
  options.outDir = root + "/out";
  // loose.wav is never created. A file named directly is taken without a look at the disk; a
  // missing one becomes a failed row later, in ProcessBatchItem.
  options.inputs = {root, dir.File("loose.wav")};
  const std::vector<BatchItem> items = CollectBatchItems(options);
  // Sorting applies within the walked directory; the inputs themselves keep the order they were
  // given, so loose.wav stays last.
  EXPECT_EQ(Inputs(items), (std::vector<std::string>{root + "/a/b/c.aiff", root + "/a/z.flac",
                                                     root + "/b.wav", dir.File("loose.wav")}));
  // A walked file is placed by its path relative to the walked directory: the "in" of the root
  // does not appear under the output directory.
  EXPECT_EQ(items[0].output, root + "/out/a/b/c.aiff");
  // A file named on the command line keeps its whole path under DIR.
  EXPECT_EQ(items[3].output,
            options.outDir + "/" + zvk_process::MirroredPath(dir.File("loose.wav")));
}

TEST(BatchInputs, AListHasPathsAndTabSeparatedPairs) {
  ScratchDir dir;
  const std::string list = dir.File("list.txt");
  // One line of each kind: a comment, a path with a CR before its line feed, a blank line, and an
  // input with its reference after a tab. Two items must remain, and the CR must not end up in the
  // name.
  std::ofstream(list) << "# corpus\n"
                         "one.wav\r\n"
                         "\n"
                         "talk.wav\tnoise.wav\n";
  Options options;
  options.outDir = "out";
  options.fromList = list;
  options.type = "flac";
  const std::vector<BatchItem> items = CollectBatchItems(options);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].input, "one.wav");
  EXPECT_EQ(items[0].reference, "");
  EXPECT_EQ(items[0].output, "out/one.flac");
  EXPECT_EQ(items[1].input, "talk.wav");
  EXPECT_EQ(items[1].reference, "noise.wav");
  EXPECT_EQ(items[1].output, "out/talk.flac");

  // In turn an empty reference after the tab, an empty input before it, and a third field. Each
  // refuses the whole list instead of giving a failed item.
  for (const char* bad : {"a.wav\t\n", "\tb.wav\n", "a.wav\tb.wav\tc.wav\n"}) {
    // The temporary stream truncates the file and closes at the end of the statement, so the next
    // line reads the complete new contents.
    std::ofstream(list) << bad;
    EXPECT_THROW(CollectBatchItems(options), zvk_process::InputError) << bad;
  }
  options.fromList = dir.File("missing.txt");
  EXPECT_THROW(CollectBatchItems(options), zvk_process::InputError);
}

TEST(BatchInputs, APlanReadsBackAsItWasPrinted) {
  ScratchDir dir;
  // The fields are input, reference, output and error. "out/x/a.wav" is not what a.wav would be
  // given by mirroring, so a match below proves that the output came from the plan and was not
  // worked out again.
  const std::vector<BatchItem> planned{{"a.wav", "", "out/x/a.wav", ""},
                                       {"talk.wav", "noise.wav", "out/talk.wav", ""},
                                       {"b.flac", "", "out/a.wav", "its output clashes"}};
  const std::string plan = dir.File("plan.tsv");
  std::ofstream(plan) << zvk_process::PlanText(planned);
  Options options;
  options.outDir = "out";  // --items keeps the plan's outputs
  options.itemsList = plan;
  const std::vector<BatchItem> items = CollectBatchItems(options);
  // Must be an ASSERT: the loop indexes both vectors, and a shorter result would be read past its
  // end.
  ASSERT_EQ(items.size(), planned.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].input, planned[i].input);
    EXPECT_EQ(items[i].reference, planned[i].reference);
    EXPECT_EQ(items[i].output, planned[i].output);
    EXPECT_EQ(items[i].error, planned[i].error);
  }
  // A line needs at least input, reference and output. The first has just two fields, so its
  // output is missing; the others have an empty input and an empty output. An empty reference is
  // fine and means a single file.
  for (const char* bad : {"a.wav\tout/a.wav\n", "\t\tout/a.wav\n", "a.wav\t\t\n"}) {
    std::ofstream(plan) << bad;
    EXPECT_THROW(CollectBatchItems(options), zvk_process::InputError) << bad;
  }
}

// Any byte a file name may hold reads back from a plan as it was: one plan
// line per item, whatever tabs, line ends or # a name brings.
TEST(BatchInputs, APlanCarriesAnyNameLosslessly) {
  ScratchDir dir;
  // Each name would break a plan written without escapes. The first holds tabs and a line feed
  // that would split into fields naming another output, "#lead.wav" would read as a comment, and
  // the literal backslash sequences in the third and last must not be taken for escapes.
  const std::vector<std::string> names{"x.wav\t\t/tmp/pwned.wav\n# .wav",
                                       "#lead.wav",
                                       "back\\slash\\t.wav",
                                       "cr\r.wav",
                                       std::string("nul\x01ctl\x7f\x1b[2J.wav"),
                                       "caf\xc3\xa9 \xff\xfe.wav",
                                       "a\\x41.wav"};
  std::vector<BatchItem> planned;
  for (const std::string& name : names) {
    // The name goes into each of the four fields, since each one has to be escaped.
    planned.push_back({name, name + ".ref", "out/" + name, "error of " + name});
    // The second item leaves reference and error empty, and "out/x/" keeps its output apart from
    // the first one's.
    planned.push_back({name, "", "out/x/" + name, ""});
  }
  const std::string text = zvk_process::PlanText(planned);
  // Seven names with two items each must give exactly 14 line feeds: no header line, and no raw
  // line feed from a name.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(planned.size()));
  const std::string plan = dir.File("plan.tsv");
  std::ofstream(plan) << text;
  Options options;
  options.outDir = "out";
  options.itemsList = plan;
  const std::vector<BatchItem> items = CollectBatchItems(options);
  ASSERT_EQ(items.size(), planned.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].input, planned[i].input);
    EXPECT_EQ(items[i].reference, planned[i].reference);
    EXPECT_EQ(items[i].output, planned[i].output);
    EXPECT_EQ(items[i].error, planned[i].error);
  }
  // An unknown escape, a backslash with nothing after it, and a \x with one hex digit. Reading any
  // of them as plain text would make two spellings of a name possible, so they are refused.
  for (const char* bad :
       {"a\\q.wav\t\tout/a.wav\n", "a.wav\t\tout/a.wav\\\n", "a\\x4.wav\t\tout/a.wav\n"}) {
    std::ofstream(plan) << bad;
    EXPECT_THROW(CollectBatchItems(options), zvk_process::InputError) << bad;
  }
}

// A plan line whose output lies outside --out-dir is a failed item, however
// the name gets there; the lines inside run.
TEST(BatchInputs, APlanItemOutsideTheOutputDirectoryFails) {
  ScratchDir dir;
  // The path is judged after its dots are resolved, and by whole components: "out/../pwned.wav"
  // becomes "pwned.wav", while "outside/a.wav" merely starts with the same letters as "out". The
  // directory itself is not a file inside it, so "out" fails too.
  const struct {
    const char* output;
    bool inside;
  } cases[] = {
      {"/tmp/pwned.wav", false},      {"out/../pwned.wav", false},
      {"outside/a.wav", false},       {"out", false},
      {"./out/../out2/a.wav", false}, {"out/a/../b.wav", true},
      {"./out/set/a.wav", true},      {"out//deep/a.wav", true},
  };
  std::string text;
  for (const auto& c : cases) text += std::string("in.wav\t\t") + c.output + "\n";
  const std::string plan = dir.File("plan.tsv");
  std::ofstream(plan) << text;
  Options options;
  options.outDir = "out";
  options.itemsList = plan;
  // Must not throw: an output outside marks its own item and leaves the rest of the plan usable,
  // unlike a malformed line.
  const std::vector<BatchItem> items = CollectBatchItems(options);
  ASSERT_EQ(items.size(), std::size(cases));
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(cases[i].output);
    if (cases[i].inside) {
      EXPECT_EQ(items[i].error, "");
    } else {
      EXPECT_NE(items[i].error.find("outside the output directory"), std::string::npos);
    }
  }
}

// Files under the output directory are never inputs: named directly, in a
// list or found in a walk. An input directory that is DIR or lies inside it
// is refused.
TEST(BatchInputs, NothingUnderTheOutputDirectoryIsAnInput) {
  ScratchDir dir;
  const std::string root = dir.File("archive");
  for (const char* name : {"a.wav", "processed/a.wav", "processed/archive/a.wav"}) {
    Touch(root + "/" + name);
  }
  // A second name for the output directory. Comparing path text would miss it, so the check has to
  // follow links.
  fs::create_symlink(root + "/processed", dir.File("alias"));
  Options options;
  options.outDir = root + "/processed";
  options.fromList = dir.File("list.txt");
  // Just the first line survives. The others reach the output directory directly, through the link
  // and by way of dots; the last is a pair and is dropped although its reference lies outside.
  std::ofstream(options.fromList) << root + "/a.wav\n"
                                  << root + "/processed/a.wav\n"
                                  << dir.File("alias/archive/a.wav") + "\n"
                                  << root + "/./processed/../processed/archive/a.wav\t" + root +
                                         "/a.wav\n";
  options.inputs = {root, root + "/processed/archive/a.wav"};
  const std::vector<BatchItem> items = CollectBatchItems(options);
  // a.wav appears twice, once from the list and once from the walk of root; the same input from
  // two sources is not merged.
  EXPECT_EQ(Inputs(items), (std::vector<std::string>{root + "/a.wav", root + "/a.wav"}));

  // The directory itself, one below it, the link to it, and a trailing slash. A directory here is
  // an error for the batch, whereas a file there is passed over silently.
  for (const std::string& inside : {root + "/processed", root + "/processed/archive",
                                    dir.File("alias"), root + "/processed/"}) {
    Options bad;
    bad.outDir = root + "/processed";
    bad.inputs = {inside};
    EXPECT_THROW(CollectBatchItems(bad), zvk_process::InputError) << inside;
  }
}

TEST(BatchInputs, InputsSharingAnOutputFailAfterTheFirst) {
  Options options;
  options.outDir = "out";
  options.type = "wav";
  // With type wav the first three all map to "out/a.wav"; "./a.aiff" gets there after its "./" is
  // dropped.
  options.inputs = {"a.flac", "a.wav", "./a.aiff", "b.wav"};
  const std::vector<BatchItem> items = CollectBatchItems(options);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].error, "");
  EXPECT_NE(items[1].error.find("also the output of a.flac"), std::string::npos);
  // The message names the first item that claimed the output, not the failed one just before.
  EXPECT_NE(items[2].error.find("also the output of a.flac"), std::string::npos);
  EXPECT_EQ(items[3].error, "");
}

TEST(BatchInputs, CommandLineChecks) {
  const struct {
    std::vector<const char*> argv;
    const char* message;  // a part of the error, or null when accepted
  } cases[] = {
      {{"--out-dir", "o", "a.wav", "-j", "0"}, "-j needs a whole number"},
      {{"--out-dir", "o", "a.wav", "--report", "r.txt"}, "--report needs"},
      {{"--out-dir", "o", "-"}, "--from -"},
      {{"--out-dir", "o"}, "needs inputs"},
      {{"--out-dir", "o", "a.wav", "--trace", "t.csv"}, "--trace"},
      {{"--out-dir", "o", "--primary", "p.wav", "--reference", "r.wav"}, "PRIMARY<tab>REFERENCE"},
      {{"a.wav", "b.wav", "-j", "2"}, "need --out-dir"},
      {{"--out-dir", "o", "a.wav", "--items", "plan.tsv"}, "give no IN"},
      {{"--out-dir", "o", "--from", "-", "-j", "3", "--report", "-", "--overwrite", "--pad"},
       nullptr},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"zvk-process"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    std::string error;
    try {
      const Options options = zvk_process::ParseOptions(static_cast<int>(argv.size()), argv.data());
      // Reached when parsing succeeds; a refusal jumps to the handler and leaves its text in
      // error.
      EXPECT_EQ(options.command, zvk_process::Command::Batch);
    } catch (const zvk_process::InputError& e) {
      error = e.what();
    }
    // The null case has to come first, as std::string::find must not be given a null pointer.
    if (c.message == nullptr) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(c.message), std::string::npos) << c.message << " / " << error;
    }
  }
}

}  // namespace
}  // namespace zvk_test
