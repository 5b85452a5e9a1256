// For a front end inside another program (Python's process_file): while a
// TemporaryFilesOnTermination exists, a termination signal whose action is
// still the default one (SIGTERM, SIGHUP, SIGQUIT, and SIGINT and SIGABRT
// where nobody took them) first removes the temporary files beside the
// outputs under way, then ends the process as it would have ended. A signal
// the program handles itself is left to it.
#pragma once

namespace zvk_host {

class TemporaryFilesOnTermination {
 public:
  TemporaryFilesOnTermination();   // the first one installs the handler
  ~TemporaryFilesOnTermination();  // the last one puts the default back
  TemporaryFilesOnTermination(const TemporaryFilesOnTermination&) = delete;
  TemporaryFilesOnTermination& operator=(const TemporaryFilesOnTermination&) = delete;
};

}  // namespace zvk_host
