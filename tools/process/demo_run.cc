#include "tools/process/demo_run.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/process/audio_file.h"
#include "tools/process/demo_signal.h"
#include "tools/process/errors.h"

extern char** environ;

namespace zvk_process {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

#ifndef ZVK_PLOT_DIR
#define ZVK_PLOT_DIR "tools/plot"
#endif

void MakeDirectory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) == 0) return;
  struct stat st {};
  if (errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  throw InputError("cannot make the directory " + dir + ": " + std::strerror(errno));
}

}  // namespace

bool RunPlotScript(const std::string& script, const std::vector<std::string>& arguments) {
  std::string path = std::string(ZVK_PLOT_DIR) + "/" + script;
  if (access(path.c_str(), R_OK) != 0) {
    std::fprintf(stderr, "zvk-process: plots skipped: %s not found\n", path.c_str());
    return false;
  }
  std::vector<std::string> args{kPython, path};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = posix_spawn(&pid, kPython, nullptr, nullptr, argv.data(), environ);
  if (status != 0) {
    std::fprintf(stderr, "zvk-process: plots skipped: cannot run %s: %s\n", kPython,
                 std::strerror(status));
    return false;
  }
  int exitStatus = 0;
  while (waitpid(pid, &exitStatus, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0) {
    std::fprintf(stderr, "zvk-process: plots skipped: %s failed (needs python3-matplotlib)\n",
                 script.c_str());
    return false;
  }
  return true;
}

void RunDemo(const Options& options) {
  std::string dir = options.demoDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  MakeDirectory(dir);
  const std::string input = dir + "/demo-input.wav";
  const std::string trace = dir + "/demo-trace.csv";

  {
    std::vector<float> demo = SynthesizeDemo();
    AudioWriter writer(input, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, kDemoRate});
    writer.Write(demo.data(), static_cast<std::int64_t>(demo.size() / 2));
    writer.Commit();
  }

  // The demo is an ordinary run on the file just written.
  Options job = options;
  job.command = Command::Process;
  job.input = input;
  job.output = dir + "/demo-output.wav";
  job.trace = trace;
  JobReport report = RunProcessJob(job);

  bool plotted = options.plots &&
                 RunPlotScript("plot_trace.py",
                               {trace, dir + "/demo-trace.png", "--title",
                                "zvk-process demo: speech-like primary, rising and falling rumble"});
  PrintReport(report);
  std::printf("  demo files   %s/: demo-input.wav demo-output.wav demo-trace.csv%s\n", dir.c_str(),
              plotted ? " demo-trace.png" : "");
}

}  // namespace zvk_process
