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

// The kernel's line settings (<asm/termbits.h>), only declared: includers may still use <termios.h>.
struct termios2;

namespace pellan {

enum class SerialParity { none, even, odd };
enum class SerialStopBits : std::uint8_t { one = 1, two = 2 };

// Always 8 data bits; absent fields give 115200 8N1 (the initialisers let callers name only what they set).
struct SerialOpenOptions {
  std::optional<std::uint32_t> baud_rate{};
  std::optional<SerialParity> parity{};
  std::optional<SerialStopBits> stop_bits{};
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

// The line settings serial_open asks the device for: raw bytes, 8 data bits with the options'
// parity, stop bits and baud rate, no flow control; the rest of current (HUPCL, modem lines) stays.
termios2 termios_for(const termios2& current, const SerialOpenOptions& options);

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
struct fw::Decoder<pellan::SerialParity> {
  static Result<pellan::SerialParity> decode(const Json& v, const DecodeContext&) {
    static constexpr const char* kExpected = "one of `none`, `even`, `odd`";
    if (!v.is_string()) return err(invalid_type(v, kExpected));
    const auto& name = v.get_ref<const std::string&>();
    if (name == "none") return pellan::SerialParity::none;
    if (name == "even") return pellan::SerialParity::even;
    if (name == "odd") return pellan::SerialParity::odd;
    return err("unknown variant `" + name + "`, expected " + kExpected);
  }
};

template <>
struct fw::Decoder<pellan::SerialStopBits> {
  static Result<pellan::SerialStopBits> decode(const Json& v, const DecodeContext&) {
    static constexpr const char* kExpected = "1 or 2";
    if (!v.is_number_integer()) return err(invalid_type(v, kExpected));
    if (v == 1) return pellan::SerialStopBits::one;
    if (v == 2) return pellan::SerialStopBits::two;
    return err("invalid value: " + unexpected(v) + ", expected " + kExpected);
  }
};

template <>
struct fw::Decoder<pellan::SerialOpenOptions> {
  static Result<pellan::SerialOpenOptions> decode(const Json& v, const DecodeContext& c) {
    pellan::SerialOpenOptions o;
    RecordReader r(v, "SerialOpenOptions", 3, c);
    r.optional("baudRate", o.baud_rate);
    r.optional("parity", o.parity);
    r.optional("stopBits", o.stop_bits);
    if (r.failure()) return err(*r.failure());
    return o;
  }
};
