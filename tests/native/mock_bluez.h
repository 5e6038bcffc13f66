// The test-side launcher of the mock BlueZ (tests/peers/ble/mock.py) on a
// private bus; code under test reaches it through DBUS_SYSTEM_BUS_ADDRESS.
// Needs PELLAN_SOURCE_DIR, the source tree the mock is started from.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "state.h"

namespace pellan::mock {

inline const std::string kPython = "/usr/bin/python3";  // Debian's, with python3-dbus; PATH may name another
inline const std::filesystem::path kRoot = PELLAN_SOURCE_DIR;
inline const std::filesystem::path kDbusmock = kRoot / "build/dbusmock/usr/lib/python3/dist-packages";

// Gives the reason the mock cannot run, or nullopt when both the interpreter and the unpacked
// module exist. It only looks at paths and starts nothing, so a test can ask before constructing
// MockBlueZ.
inline std::optional<std::string> mock_missing() {
  if (!std::filesystem::exists(kPython)) return kPython + " not found";
  if (!std::filesystem::exists(kDbusmock / "dbusmock")) return "python3-dbusmock not unpacked (make setup)";
  return std::nullopt;
}

// tests/peers/ble/mock.py on its own bus; the code under test reaches it through DBUS_SYSTEM_BUS_ADDRESS.
class MockBlueZ {
 public:
  MockBlueZ() {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the Python process. If the child kept the
    // write end of its own stdin, closing to_ would never reach it as end of file. The dup2 copies
    // on 0 and 1 do not inherit the flag, so they survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::setenv("PYTHONPATH", kDbusmock.c_str(), 1);
      ::setenv("PYTHONUNBUFFERED", "1", 1);
      std::string script = (kRoot / "tests/peers/ble/mock.py").string();
      ::execl(kPython.c_str(), kPython.c_str(), script.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    // Blocks until the mock's first line, which carries the bus address. The address is set in
    // this process's environment, so construct the mock before the code under test connects to the
    // system bus.
    auto first = Json::parse(line());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", first.at("address").get<std::string>().c_str(), 1);
  }
  ~MockBlueZ() {
    ::close(to_);  // the mock stops its bus and exits
    // Up to 50 waits of 20 ms give the mock about a second to exit before SIGKILL; either way
    // waitpid reaps it.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        ::close(from_);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(from_);
  }

  Json cmd(Json request) {
    // Held from the write to the matching reply, so two threads cannot take each other's answers
    // or mix up id_ and buffer_.
    std::lock_guard lock(mutex_);
    request["id"] = ++id_;
    std::string text = request.dump() + "\n";
    if (::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) throw std::runtime_error("write");
    for (;;) {
      auto reply = Json::parse(line());
      // Ids start at 1, so a line without an id reads as -1 and is skipped, as is a late reply to
      // an earlier request that timed out.
      if (reply.value("id", -1) != id_) continue;
      if (!reply.value("ok", false)) throw std::runtime_error("mock: " + reply.value("error", std::string("?")));
      return reply.value("result", Json());
    }
  }
  std::string adapter(bool powered = true) { return cmd({{"cmd", "adapter"}, {"name", "hci0"}, {"powered", powered}}); }
  std::string device(Json knobs) {
    knobs["cmd"] = "device";
    if (!knobs.contains("address")) {
      char address[18];
      // The counter fills the last byte: 01 for the first device, 00 for the 256th, then 01 again.
      std::snprintf(address, sizeof address, "AA:BB:CC:DD:EE:%02X", ++devices_ & 0xff);
      knobs["address"] = address;
    }
    return cmd(knobs);
  }
  Json state(const std::string& path) { return cmd({{"cmd", "state"}, {"path", path}}); }
  // The sizes, types and joined bytes the device saw written.
  Json writes(const std::string& path) { return cmd({{"cmd", "writes"}, {"path", path}}); }
  bool discovering() { return cmd({{"cmd", "discovering"}}).get<bool>(); }

 private:
  // Returns one line without its newline; bytes after it stay in buffer_ for the next call. The
  // 15-second limit applies to each wait for data, not to the whole line.
  std::string line() {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string l = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return l;
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 15000) <= 0) throw std::runtime_error("mock BlueZ did not answer");
      char chunk[4096];
      ssize_t n = ::read(from_, chunk, sizeof chunk);
      // Zero means the mock closed its stdout, as when the exec failed and the child left with
      // 127.
      if (n <= 0) throw std::runtime_error("mock BlueZ ended");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::mutex mutex_;
  int id_ = 0;
  int devices_ = 0;
  std::string buffer_;
};

}  // namespace pellan::mock
