#include "host/output_target.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/errors.h"
#include "host/messages.h"
#include "host/temp_file.h"

namespace zvk_host {
namespace {

constexpr int kMaxLinks = 40;

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

int OpenForWriting(const std::string& path) {
  for (;;) {
    // A FIFO blocks here until a reader opens it; a signal ends the wait.
    int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR)
      throw InputError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    ThrowIfStopped();
  }
}

int ConnectSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    throw InputError("cannot write " + Quoted(path) + ": socket path too long");
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw InputError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    int error = errno;
    close(fd);
    throw InputError("cannot write " + Quoted(path) + ": " + std::strerror(error));
  }
  return fd;
}

// libsndfile can seek back over what it wrote: a file written from its
// start, or a device that seeks (/dev/null); not a pipe or a terminal.
bool SeeksFromStart(int fd) { return lseek(fd, 0, SEEK_CUR) == 0; }

// The kernel's protected_symlinks rule, which cannot step in when the tool
// reads a link and renames over its target: a link in a sticky
// world-writable directory (/tmp) is followed only when it belongs to the
// caller or to the directory's owner, so that a link another user planted
// there cannot make the caller overwrite a file of its choosing.
bool MayFollow(const std::string& link, const struct stat& linkStatus) {
  if (linkStatus.st_uid == geteuid()) return true;
  const std::string dir = DirectoryOf(link);
  struct stat dirStatus {};
  if (stat(dir.empty() ? "." : dir.c_str(), &dirStatus) != 0) return false;
  const bool shared = (dirStatus.st_mode & S_ISVTX) != 0 && (dirStatus.st_mode & S_IWOTH) != 0;
  return !shared || dirStatus.st_uid == linkStatus.st_uid;
}

}  // namespace

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < kMaxLinks; ++depth) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    if (!MayFollow(current, st)) {
      throw InputError("cannot write " + Quoted(path) + ": the symbolic link " + Quoted(current) +
                       " in a sticky world-writable directory belongs to another user");
    }
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t length = readlink(current.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) return current;
    std::string target(buffer.data(), static_cast<std::size_t>(length));
    current = target.starts_with('/') ? target : DirectoryOf(current) + target;
  }
  throw InputError("cannot write " + Quoted(path) + ": too many levels of symbolic links");
}

OutputTarget::OutputTarget(const std::string& path, bool text) : path_(path) {
  if (path == "-") {
    // Binary data would garble the terminal, as gzip also refuses.
    if (!text && isatty(STDOUT_FILENO) == 1) {
      throw InputError("standard output is a terminal; redirect it or name a file for -");
    }
    kind_ = Kind::StandardOutput;
    fd_ = STDOUT_FILENO;
    seekable_ = SeeksFromStart(fd_);
    return;
  }
  const std::string target = FollowLinks(path);
  struct stat st {};
  if (stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT)
      throw InputError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    temp_ = std::make_unique<TempFile>(target);
  } else if (S_ISREG(st.st_mode)) {
    // The rename would replace a file we may not write; refuse as writing
    // it in place would.
    if (access(target.c_str(), W_OK) != 0) {
      throw InputError("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    }
    temp_ = std::make_unique<TempFile>(target, &st);
  } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    kind_ = Kind::Stream;
    fd_ = OpenForWriting(target);
    ownsFd_ = true;
    seekable_ = SeeksFromStart(fd_);
  } else if (S_ISSOCK(st.st_mode)) {
    kind_ = Kind::Stream;
    fd_ = ConnectSocket(target);
    ownsFd_ = true;
  } else if (S_ISDIR(st.st_mode)) {
    throw InputError(Quoted(path) + " is a directory");
  } else {
    throw InputError("cannot write " + Quoted(path) + ": a block device is not written");
  }
  if (temp_) {
    kind_ = Kind::File;
    fd_ = temp_->fd();
    seekable_ = true;
  }
}

OutputTarget::~OutputTarget() {
  if (ownsFd_ && fd_ >= 0) close(fd_);
  // temp_ removes the temporary file unless it was committed.
}

void OutputTarget::Commit() {
  if (temp_) {
    temp_->Commit();
    fd_ = -1;
    return;
  }
  if (ownsFd_) {
    int status = close(fd_);
    fd_ = -1;
    ownsFd_ = false;
    if (status != 0) throw RunError("cannot write " + Quoted(path_) + ": " + std::strerror(errno));
  }
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno != EINTR) return false;
      ThrowIfStopped();
      continue;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void CopyAll(int from, int to, const std::string& what) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ThrowIfStopped();
    ssize_t got = read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw RunError("cannot write " + what + ": " + std::strerror(errno));
    if (got == 0) return;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got))) {
      throw RunError("cannot write " + what + ": " + std::strerror(errno));
    }
  }
}

}  // namespace zvk_host
