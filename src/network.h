// TCP client and UDP links: raw bytes both ways, one reader thread per link,
// and a writer per link so a slow peer holds up only its own link.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/app.h"
#include "state.h"

namespace pellan {

inline constexpr std::chrono::milliseconds kTcpConnectTimeout{10000};

// Connects off the main thread, trying each resolved address within the
// time-out; answers the new connId or "TCP connect failed: ...".
void tcp_connect(fw::EventSink& events, DesktopState& state, const std::string& host, std::uint16_t port,
                 fw::ReplyPtr reply, std::chrono::milliseconds timeout = kTcpConnectTimeout);
// Binds 0.0.0.0:local_port; an empty host or port 0 leaves the remote to be
// learned from the first datagram. Only address literals are accepted.
Result<Json> udp_bind(fw::EventSink& events, DesktopState& state, std::uint16_t local_port,
                      const std::string& remote_host, std::uint16_t remote_port);
// Queues the bytes on the link's writer; answers null once they are sent.
void net_write(DesktopState& state, const std::string& conn_id, const Bytes& data, fw::ReplyPtr reply);
// Removes the link at once; the shutdown follows the link's pending writes.
void net_close(DesktopState& state, const std::string& conn_id, fw::ReplyPtr reply);

// Runs one link's outgoing work (writes, then its close) one task at a time in
// the order queued, on a thread that exists only while work is pending.
class LinkWriter {
 public:
  LinkWriter();
  void post(std::function<void()> task);
  // A write that cannot block needs no thread: when nothing of the link is queued or being
  // written, the caller takes the link's turn. end_turn gives it back, queueing rest (what the
  // caller could not finish at once) ahead of whatever was posted meanwhile.
  bool try_take_turn();
  void end_turn(std::function<void()> rest = nullptr);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

// The write side of a connected TCP stream; the reader has a duplicate handle.
// Only its writer touches it, so writes need no lock of their own.
class TcpStream {
 public:
  explicit TcpStream(int fd) : fd_(fd) {}
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  int fd() const { return fd_; }
  LinkWriter& writer() { return writer_; }

 private:
  int fd_;
  LinkWriter writer_;
};

// Where a UDP link's writes go: fixed at bind or learned from the first
// sender; shared with the link's reader, behind its own lock.
struct UdpRemote;

// A bound UDP socket; the reader has a duplicate handle and a share of the remote.
class UdpSocket {
 public:
  explicit UdpSocket(int fd, std::shared_ptr<UdpRemote> remote = nullptr);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  int fd() const { return fd_; }
  const std::shared_ptr<UdpRemote>& remote() const { return remote_; }
  LinkWriter& writer() { return writer_; }

 private:
  int fd_;
  std::shared_ptr<UdpRemote> remote_;
  LinkWriter writer_;
};

}  // namespace pellan
