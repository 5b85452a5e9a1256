#include "tools/process/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/process/errors.h"

namespace zvk_process {

TempFile::TempFile(const std::string& target) : target_(target) {
  std::size_t slash = target.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = dir + "." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd_ = mkstemp(buffer.data());
  if (fd_ < 0) {
    throw InputError("cannot write " + target + ": " +
                   std::strerror(errno));
  }
  path_ = buffer.data();
  // mkstemp makes the file private; give it the permissions a new file
  // would get under the current umask.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd_, 0666 & ~mask);
}

TempFile::~TempFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(path_.c_str());
}

int TempFile::ReleaseFd() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void TempFile::Commit() {
  if (fd_ >= 0) {
    if (close(fd_) != 0) {
      fd_ = -1;
      throw RunError("cannot write " + target_ + ": " + std::strerror(errno));
    }
    fd_ = -1;
  }
  if (std::rename(path_.c_str(), target_.c_str()) != 0) {
    throw RunError("cannot rename the temporary file to " + target_ + ": " +
                   std::strerror(errno));
  }
  committed_ = true;
}

}  // namespace zvk_process
