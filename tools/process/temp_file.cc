#include "tools/process/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/process/errors.h"

namespace zvk_process {
namespace {

// umask can only be read by setting it, which races with another thread
// creating a file; it is read once, when the first temporary file is made.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    const mode_t current = umask(0);
    umask(current);
    return current;
  }();
  return mask;
}

}  // namespace

TempFile::TempFile(const std::string& target, const struct stat* existing) : target_(target) {
  std::size_t slash = target.find_last_of('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string pattern = dir + "." + name + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd_ = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd_ < 0) throw InputError("cannot write " + target + ": " + std::strerror(errno));
  path_ = buffer.data();
  if (existing != nullptr) {
    // Owner first: changing it clears the set-user and set-group bits,
    // which the mode then restores. Without the privilege the file stays
    // ours, as a rewritten file would.
    if (fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
      (void)!fchown(fd_, static_cast<uid_t>(-1), existing->st_gid);
    }
    fchmod(fd_, existing->st_mode & 07777);
  } else {
    // mkstemp makes the file private; give it the permissions a new file
    // would get under the current umask.
    fchmod(fd_, 0666 & ~ProcessUmask());
  }
}

TempFile::~TempFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_) unlink(path_.c_str());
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

int OpenAnonymousFile() {
  const char* env = std::getenv("TMPDIR");
  std::string dir = env != nullptr && *env != '\0' ? env : "/tmp";
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without O_TMPFILE: a named file, unlinked at once.
  std::string pattern = dir + "/zvk-process-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    throw RunError("cannot make a temporary file in " + dir + ": " + std::strerror(errno));
  }
  unlink(buffer.data());
  return fd;
}

}  // namespace zvk_process
