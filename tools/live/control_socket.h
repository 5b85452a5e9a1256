// The control socket of a running zvk-live: a Unix stream socket in
// $XDG_RUNTIME_DIR/zvk-live/ that only its owner can reach (directory 0700,
// socket 0600). A client sends one request line and reads one reply.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zvk_live {

// $XDG_RUNTIME_DIR/zvk-live/control; empty without XDG_RUNTIME_DIR.
std::string ControlSocketPath();

class ControlServer {
 public:
  // Binds `path`; a stale socket that nobody answers on is replaced. Throws
  // zvk_host::RunError when another instance answers or binding fails.
  explicit ControlServer(const std::string& path);
  ~ControlServer();  // removes the socket
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  int fd() const { return fd_; }

  // Accepts one waiting client, reads its request line and writes back
  // `handle(request)`. A client that sends nothing within a second is
  // dropped.
  void ServeOne(const std::function<std::string(const std::string&)>& handle);

 private:
  std::string path_;
  int fd_ = -1;
};

// Sends `request` to the instance at `path`; nothing when none listens.
std::optional<std::string> SendRequest(const std::string& path, const std::string& request);

}  // namespace zvk_live
