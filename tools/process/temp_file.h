// A temporary file beside a target path, renamed over the target on commit
// and removed otherwise.
#pragma once

#include <string>

namespace zvk_process {

class TempFile {
 public:
  // Creates "<dir>/.<name>.XXXXXX" beside `target`; throws InputError when
  // that is impossible (no such directory, no permission).
  explicit TempFile(const std::string& target);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Hands the descriptor to another owner (which closes it).
  int ReleaseFd();
  // Renames the file over the target; throws RunError.
  void Commit();

 private:
  std::string target_;
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace zvk_process
