// Serial links.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/decode.h"
#include "state.h"

namespace pellan {

struct SerialOpenOptions {
  std::optional<std::uint32_t> baud_rate;  // absent: 115200
};

// A write fails when the device takes no byte for this long.
inline constexpr std::chrono::milliseconds kSerialWriteTimeout{100};

// The machine's serial ports as an array of SerialPortItem.
Result<Json> serial_list();
// Opens a terminal device and starts its reader; the result is the new portId.
Result<Json> serial_open(fw::EventSink& events, DesktopState& state, const std::string& path,
                         const std::optional<SerialOpenOptions>& opts,
                         std::chrono::milliseconds write_timeout = kSerialWriteTimeout);
// Queue on the port's own writer and answer the reply from there.
void serial_write(DesktopState& state, const std::string& port_id, const Bytes& data, fw::ReplyPtr reply);
void serial_close(DesktopState& state, const std::string& port_id, fw::ReplyPtr reply);
void serial_close_all(DesktopState& state, fw::ReplyPtr reply);

// The write side of an open port: one thread per port writes the queued
// blocks in order and closes the handle behind them, so a slow line holds up
// nobody but its own later writes.
class SerialPort {
 public:
  // Takes over the handle; running is cleared once the handle is closed.
  static std::shared_ptr<SerialPort> start(std::string id, int fd, RunningFlag running,
                                           std::chrono::milliseconds write_timeout);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  void write(Bytes data, fw::ReplyPtr reply);
  // Runs done after the pending writes and the closing of the handle.
  void close(std::function<void()> done);

 private:
  struct Task {
    Bytes data;
    fw::ReplyPtr reply;          // a write
    std::function<void()> done;  // a close
    std::size_t written = 0;     // of data, already written when the task was queued
  };
  SerialPort(std::string id, int fd, RunningFlag running, std::chrono::milliseconds write_timeout);
  void post(Task task);
  void serve();
  fw::Status write_all(const Bytes& data, std::size_t done);
  void close_handle();

  const std::string id_;
  int fd_;
  const RunningFlag running_;
  const std::chrono::milliseconds write_timeout_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  bool closed_ = false;  // the close task has run; the thread is gone
  bool busy_ = false;    // the thread is running a task
};

}  // namespace pellan

template <>
struct fw::Decoder<pellan::SerialOpenOptions> {
  static Result<pellan::SerialOpenOptions> decode(const Json& v, const DecodeContext& c) {
    pellan::SerialOpenOptions o;
    RecordReader r(v, "SerialOpenOptions", 1, c);
    r.optional("baudRate", o.baud_rate);
    if (r.failure()) return err(*r.failure());
    return o;
  }
};
