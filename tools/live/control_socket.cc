#include "tools/live/control_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/errors.h"

namespace zvk_live {

namespace {

bool AddressOf(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

void SetTimeout(int fd, int seconds) {
  timeval timeout{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Up to the first newline or the end of the stream, at most 4 KiB.
std::string ReadLine(int fd) {
  std::string text;
  char buffer[512];
  while (text.size() < 4096 && text.find('\n') == std::string::npos) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text.substr(0, text.find('\n'));
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

std::string ControlSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return "";
  return std::string(runtime) + "/zvk-live/control";
}

ControlServer::ControlServer(const std::string& path) : path_(path) {
  sockaddr_un address;
  if (!AddressOf(path, &address)) throw zvk_host::RunError("socket path too long: " + path);
  std::string dir = path.substr(0, path.rfind('/'));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw zvk_host::RunError("cannot create " + dir + ": " + std::strerror(errno));
  }
  struct stat info;
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    throw zvk_host::RunError(dir + " is not a directory of this user");
  }
  chmod(dir.c_str(), 0700);
  if (SendRequest(path, "ping")) {
    throw zvk_host::RunError("zvk-live is already running (" + path + ")");
  }
  unlink(path.c_str());
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw zvk_host::RunError(std::string("socket: ") + std::strerror(errno));
  // The socket is created owner-only, whatever the umask.
  mode_t mask = umask(0177);
  int bound = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  umask(mask);
  if (bound != 0 || listen(fd_, 8) != 0) {
    std::string reason = std::strerror(errno);
    close(fd_);
    fd_ = -1;
    throw zvk_host::RunError("cannot listen on " + path + ": " + reason);
  }
}

ControlServer::~ControlServer() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(path_.c_str());
  }
}

void ControlServer::ServeOne(const std::function<std::string(const std::string&)>& handle) {
  int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  SetTimeout(client, 1);
  std::string request = ReadLine(client);
  WriteAll(client, handle(request) + "\n");
  close(client);
}

std::optional<std::string> SendRequest(const std::string& path, const std::string& request) {
  sockaddr_un address;
  if (!AddressOf(path, &address)) return std::nullopt;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return std::nullopt;
  }
  SetTimeout(fd, 5);
  std::optional<std::string> reply;
  if (WriteAll(fd, request + "\n")) {
    shutdown(fd, SHUT_WR);
    std::string text = ReadAll(fd);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    reply = text;
  }
  close(fd);
  return reply;
}

}  // namespace zvk_live
