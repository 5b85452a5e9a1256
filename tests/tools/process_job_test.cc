// ProcessJob as a batch driver uses it: several jobs at once on separate
// threads, each writing exactly what the module returns for its own file.
#include "tools/process/process_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_file.h"
#include "host/errors.h"
#include "host/messages.h"
#include "tests/tools/test_audio.h"
#include "tests/tools/tool_runner.h"
#include "tools/process/host_layer.h"

namespace zvk_test {
namespace {

// Each job runs through construction, Loop and Finish on its own thread. The outputs are compared
// on the main thread after all have ended, against direct calls with the same stream and buffer
// size.
TEST(ProcessJob, JobsOnSeveralThreadsEachWriteTheirOwnFileExactly) {
  // With j % 3 choosing the kind of file, six jobs give two of each: 0 and 3 are mono, 1 and 4
  // linked, 2 and 5 stereo.
  constexpr int kJobs = 6;
  constexpr int kRate = 48000;
  constexpr int kFrames = 3 * 16384 + 123;  // several chunks, the last one short
  ScratchDir dir;
  std::vector<std::vector<float>> streams;
  // Sized before any thread starts and not resized later, because the threads reach their own
  // element by reference.
  std::vector<zvk_process::Options> options(kJobs);
  for (int j = 0; j < kJobs; ++j) {
    // Mono files, linked and stereo two-channel files, each from its own
    // seed.
    const int channels = j % 3 == 0 ? 1 : 2;
    // Different seeds make each stream its own, so samples that strayed from one job into another
    // would show up in the comparison.
    streams.push_back(MakeStream(channels, kRate, kFrames, SampleType::Float, 10 + j));
    const std::string name = "in" + std::to_string(j);
    ASSERT_TRUE(
        WriteWav(dir.File(name + ".wav"), streams.back(), channels, kRate, SampleType::Float));
    options[j].input = dir.File(name + ".wav");
    options[j].output = dir.File(name + "-out.wav");
    options[j].trace = j == 0 ? dir.File("trace.csv") : "";
    // The sizes run from 256 to 416 frames. Only job 0's divides 16384 evenly, so in the others a
    // buffer can reach across two chunks.
    options[j].bufferFrames = 256 + 32 * j;
    if (j % 3 == 1) options[j].layout = zvk_host::FileLayout::Linked;
  }
  // Quiet is switched by a free function, not by an option of one job, so it is set before the
  // threads start and reset once they have been joined.
  zvk_process::SetQuiet(true);
  // One slot per job: each thread writes only its own string, so no lock is needed, and the main
  // thread reads them after the joins.
  std::vector<std::string> errors(kJobs);
  std::vector<std::thread> threads;
  for (int j = 0; j < kJobs; ++j) {
    // j is captured by value because the loop goes on changing it while the thread runs. What is
    // captured by reference lives until after the joins.
    threads.emplace_back([&, j] {
      // An exception that left the thread function would end the whole test program, so its text
      // is kept and checked by the main thread.
      try {
        zvk_process::ProcessJob job(options[j], false);
        job.Loop();
        const zvk_process::JobReport report = job.Finish();
        if (report.frames != kFrames) errors[j] = "frames " + std::to_string(report.frames);
      } catch (const std::exception& error) {
        errors[j] = error.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  zvk_process::SetQuiet(false);

  for (int j = 0; j < kJobs; ++j) {
    SCOPED_TRACE("job " + std::to_string(j));
    EXPECT_EQ(errors[j], "");
    const int buffer = static_cast<int>(options[j].bufferFrames);
    ReadBack out = ReadWav(options[j].output);
    // Compares values, not bits, so 0.0 equals -0.0 here. The buffer size has to be the job's own,
    // since each job was given a different one.
    EXPECT_EQ(out.samples, j % 3 == 2
                               ? ProcessStereoDirectly(streams[j], {}, 0, kRate, buffer)
                               : ProcessDirectly(streams[j], j % 3 == 0 ? 1 : 2, kRate, buffer));
  }
}

TEST(ProcessJob, AJobDroppedBeforeFinishLeavesNoOutput) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(2, 48000, 4800, SampleType::Pcm16), 2, 48000,
                       SampleType::Pcm16));
  zvk_process::Options options;
  options.input = dir.File("in.wav");
  options.output = dir.File("out.flac");
  options.trace = dir.File("trace.csv");
  zvk_process::SetQuiet(true);
  {
    // The inner block ends the job's life before the directory is listed, so its destructor has
    // run by then. Loop has processed the input, but Finish was not called.
    zvk_process::ProcessJob job(options, false);
    job.Loop();
  }
  zvk_process::SetQuiet(false);
  // Listing the whole directory also catches a leftover trace or a temporary file under some other
  // name, not just out.flac.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.wav"});
}

// An input libsndfile cannot open, on one thread, must not close a file
// another thread has open: the library closes the descriptor of a failed
// open itself, and a second close would hit whatever file took its number.
TEST(ProcessJob, FailedOpensCloseNoFileOfAnotherThread) {
  ScratchDir dir;
  ASSERT_TRUE(WriteWav(dir.File("in.wav"), MakeStream(1, 8000, 80, SampleType::Pcm16), 1, 8000,
                       SampleType::Pcm16));
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // thread tries to open it.
  std::ofstream(dir.File("text.wav")) << "not audio\n";
  struct stat expected {};
  // The inode number recorded here is how the threads below recognise their file.
  ASSERT_EQ(stat(dir.File("in.wav").c_str(), &expected), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> failedOpens{0};
  std::atomic<int> lostFiles{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (!stop) {
        try {
          // The constructor is expected to throw on the text file, so each pass makes one failed
          // open. Any other exception type would leave the thread and end the program.
          zvk_process::AudioReader reader(dir.File("text.wav"));
        } catch (const zvk_process::InputError&) {
          ++failedOpens;
        }
      }
    });
  }
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (!stop) {
        const int fd = open(dir.File("in.wav").c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        for (int k = 0; k < 20; ++k) {
          // If another thread closed this descriptor, fstat fails, or reports a different inode
          // once the number has been reused. Asking 20 times keeps the descriptor open long enough
          // for a stray close to hit it.
          if (fstat(fd, &st) != 0 || st.st_ino != expected.st_ino) {
            ++lostFiles;
            break;
          }
        }
        close(fd);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  // Shows that the failing opens really ran beside the other threads; with few or none of them,
  // zero lost files would prove nothing.
  EXPECT_GT(failedOpens, 100);
  EXPECT_EQ(lostFiles, 0);
}

// An input changed while it is read (written in place, grown, replaced,
// touched) gives a run that fails with nothing written: what was read may
// mix the old file and the new, and a batch must not count it as done.
TEST(ProcessJob, AnInputChangedWhileItIsReadFailsAndWritesNothing) {
  ScratchDir dir;
  // 65536 frames of 16-bit mono are 131072 bytes of samples, several chunks long, so there is
  // still input to read after the change is made.
  const std::vector<float> stream = MakeStream(1, 48000, 4 * 16384, SampleType::Pcm16);
  // Each change gets the path of the input and of a second file with the same samples. The entry
  // without a change is the control: it shows that an untouched input does succeed.
  const struct {
    const char* name;
    std::function<void(const std::string& in, const std::string& other)> change;
  } cases[] = {
      {"unchanged", nullptr},
      {"grown", [](const std::string& in,
                   const std::string&) { std::ofstream(in, std::ios::app) << "more"; }},
      {"rewritten in place, same size, later time",
       [](const std::string& in, const std::string&) {
         int fd = open(in.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         // Opening without truncation and writing four bytes at offset 50000, well inside the
         // samples, leaves the size as it was.
         ASSERT_EQ(pwrite(fd, "\x11\x22\x33\x44", 4, 50000), 4);
         // The modification time is set outright, so it differs even if the write falls into the
         // same clock tick as the file's creation. UTIME_OMIT leaves the access time alone.
         const struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
         ASSERT_EQ(futimens(fd, later), 0);
         close(fd);
       }},
      {"replaced by another file",
       [](const std::string& in, const std::string& other) {
         // The new file has the same samples and size, so the contents give nothing away. A
         // descriptor opened earlier still refers to the old file.
         ASSERT_EQ(std::rename(other.c_str(), in.c_str()), 0);
       }},
      {"removed",
       [](const std::string& in, const std::string&) { ASSERT_EQ(unlink(in.c_str()), 0); }},
  };
  zvk_process::SetQuiet(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir.File("in.wav");
    const std::string other = dir.File("other.wav");
    // Both files are written anew for each case, because the case before may have altered, renamed
    // or removed them.
    ASSERT_TRUE(WriteWav(in, stream, 1, 48000, SampleType::Pcm16));
    ASSERT_TRUE(WriteWav(other, stream, 1, 48000, SampleType::Pcm16));
    zvk_process::Options options;
    options.input = in;
    options.output = dir.File("out.wav");
    std::string error;
    try {
      zvk_process::ProcessJob job(options, false);
      // The change falls between construction and Loop, after the job has been set up on the
      // original input. Making it earlier would just give the job a different input.
      if (c.change) c.change(in, other);
      job.Loop();
      job.Finish();
    } catch (const zvk_process::RunError& e) {
      error = e.what();
    }
    if (c.change) {
      // If no error was thrown the string is empty, the search finds nothing and the case fails,
      // so a run that succeeds by mistake is caught too.
      EXPECT_NE(error.find("changed while it was read"), std::string::npos) << error;
      EXPECT_NE(access(options.output.c_str(), F_OK), 0) << "written from a changed input";
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(access(options.output.c_str(), F_OK), 0);
    }
    // Clears the output so that the next case's check for a missing file is not upset by this one.
    // Where nothing was written the call fails, and that is ignored.
    unlink(options.output.c_str());
  }
}

}  // namespace
}  // namespace zvk_test
