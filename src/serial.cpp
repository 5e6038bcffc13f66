#include "serial.h"

// The kernel's termios2 (any baud rate) clashes with glibc's <termios.h>: use
// the ioctls directly and keep <termios.h> out of this file.
#include <asm/termbits.h>
#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/unique_fd.h"

namespace pellan {

namespace {

using fw::UniqueFd;

constexpr std::uint32_t kDefaultBaudRate = 115200;
constexpr int kReadTimeoutMs = 100;
constexpr std::chrono::milliseconds kWriteSlice{100};
constexpr std::size_t kReadBufferSize = 4096;
constexpr const char* kTimedOut = "Operation timed out";
// A hung-up terminal (unplugged adapter) reads end of file for ever.
constexpr const char* kHungUp = "Device disconnected";

std::string errno_text(int error) { return std::strerror(error); }

// The bits that make the framing; the baud rate is not compared, as drivers round it.
constexpr tcflag_t kFramingBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// "8E2" and the like, for the refusal.
std::string framing_name(const SerialOpenOptions& options) {
  auto parity = options.parity.value_or(SerialParity::none);
  std::string name = "8";
  name += parity == SerialParity::even ? 'E' : parity == SerialParity::odd ? 'O' : 'N';
  name += options.stop_bits == SerialStopBits::two ? '2' : '1';
  return name;
}

// A driver may drop a framing it cannot do and still report success: the settings are read back.
fw::Status configure(int fd, const SerialOpenOptions& options) {
  termios2 current{};
  if (::ioctl(fd, TCGETS2, &current) != 0) return fw::err(errno_text(errno));
  termios2 wanted = termios_for(current, options);
  if (::ioctl(fd, TCSETS2, &wanted) != 0) return fw::err(errno_text(errno));
  termios2 taken{};
  if (::ioctl(fd, TCGETS2, &taken) != 0) return fw::err(errno_text(errno));
  if ((taken.c_cflag & kFramingBits) != (wanted.c_cflag & kFramingBits))
    return fw::err("Framing " + framing_name(options) + " not supported by the device");
  return fw::ok();
}

// Only terminal devices; the handle stays non-blocking, reads and writes wait in poll.
Result<UniqueFd> open_terminal(const std::string& path, const SerialOpenOptions& options) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fw::err(errno_text(errno));
  if (!::isatty(fd.get())) return fw::err("Not a terminal device");
  // TIOCEXCL does not hold against root; the advisory lock does, for every
  // opener that takes it. Locked first, so a refused open leaves the holder's
  // device untouched.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
    return fw::err(errno_text(errno == EWOULDBLOCK ? EBUSY : errno));
  if (::ioctl(fd.get(), TIOCEXCL) != 0) return fw::err(errno_text(errno));
  if (auto s = configure(fd.get(), options); !s) return fw::err(s.error());
  return fd;
}

void read_port(fw::EventSink& events, std::string id, UniqueFd fd, RunningFlag running) {
  std::array<std::uint8_t, kReadBufferSize> buffer;
  std::optional<std::string> failure;
  while (running->load() && !failure) {
    pollfd p{fd.get(), POLLIN, 0};
    int ready = ::poll(&p, 1, kReadTimeoutMs);
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno != EINTR) failure = errno_text(errno);
      continue;
    }
    if (p.revents & POLLNVAL) {
      failure = errno_text(EBADF);
      continue;
    }
    // Read even on a hang-up: bytes that arrived before it still go out.
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n > 0) {
      events.emit_data("serial:data", "portId", id, buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno == EAGAIN) {
      if (p.revents & (POLLHUP | POLLERR)) failure = kHungUp;
    } else if (errno != EINTR) {
      failure = errno_text(errno);
    }
  }
  // Released before the closed event, so the device is free for whoever reacts to it.
  fd.reset();
  if (failure) events.emit("serial:error", Json{{"portId", id}, {"message", *failure}});
  events.emit("serial:closed", Json{{"portId", id}});
}

// Removes the record without clearing its flag: the port's writer clears it
// once the handle is closed, behind the pending writes.
std::vector<SerialConnection> take_links(LinkTable<SerialConnection>& table, const std::string* id) {
  std::vector<SerialConnection> taken;
  std::lock_guard lock(table.mutex);
  if (!id) {
    for (auto& [_, link] : table.links) taken.push_back(std::move(link));
    table.links.clear();
  } else if (auto it = table.links.find(*id); it != table.links.end()) {
    taken.push_back(std::move(it->second));
    table.links.erase(it);
  }
  return taken;
}

void close_links(std::vector<SerialConnection> links, fw::ReplyPtr reply) {
  if (links.empty()) return reply->resolve(nullptr);
  auto left = std::make_shared<std::atomic<std::size_t>>(links.size());
  for (auto& link : links)
    link.writer->close([left, reply] {
      if (left->fetch_sub(1) == 1) reply->resolve(nullptr);
    });
}

std::string sysattr(udev_device* device, const char* name) {
  const char* value = udev_device_get_sysattr_value(device, name);
  return value ? value : "";
}

// Four lower-case hexadecimal digits, or "" when the attribute is no USB id.
std::string usb_id(const std::string& text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 0xffff) return "";
  char out[5];
  std::snprintf(out, sizeof out, "%04x", value);
  return out;
}

std::optional<Json> port_item(udev_device* tty) {
  const char* node = udev_device_get_devnode(tty);
  // Consoles and pseudo-terminals have no device behind them; serial-core
  // placeholders without a UART report type 0.
  if (!node || !udev_device_get_parent(tty) || sysattr(tty, "type") == "0") return std::nullopt;
  Json item{{"path", node}, {"manufacturer", ""}, {"serialNumber", ""}, {"productId", ""}, {"vendorId", ""}};
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device")) {
    item["manufacturer"] = sysattr(usb, "manufacturer");
    item["serialNumber"] = sysattr(usb, "serial");
    item["productId"] = usb_id(sysattr(usb, "idProduct"));
    item["vendorId"] = usb_id(sysattr(usb, "idVendor"));
  }
  return item;
}

}  // namespace

// --- commands -----------------------------------------------------------------

termios2 termios_for(const termios2& current, const SerialOpenOptions& options) {
  termios2 t = current;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IGNPAR);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(kFramingBits | CRTSCTS | CBAUD | CIBAUD);
  t.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER;
  auto parity = options.parity.value_or(SerialParity::none);
  if (parity != SerialParity::none) {
    t.c_cflag |= PARENB | (parity == SerialParity::odd ? PARODD : 0);
    // A byte that fails the check is dropped: read as 0 it would pass for data (SBUS has no checksum).
    t.c_iflag |= INPCK | IGNPAR;
  }
  if (options.stop_bits == SerialStopBits::two) t.c_cflag |= CSTOPB;
  t.c_ispeed = t.c_ospeed = options.baud_rate.value_or(kDefaultBaudRate);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  return t;
}

Result<Json> serial_list() {
  std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), udev_unref);
  if (!context) return fw::err("Failed to connect to udev: " + errno_text(errno));
  std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)> scan(udev_enumerate_new(context.get()),
                                                                        udev_enumerate_unref);
  if (!scan) return fw::err("Failed to enumerate devices: " + errno_text(errno));
  int r = udev_enumerate_add_match_subsystem(scan.get(), "tty");
  if (r >= 0) r = udev_enumerate_scan_devices(scan.get());
  if (r < 0) return fw::err("Failed to enumerate devices: " + errno_text(-r));

  Json ports = Json::array();
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
    std::unique_ptr<udev_device, decltype(&udev_device_unref)> tty(
        udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)), udev_device_unref);
    if (!tty) continue;
    if (auto item = port_item(tty.get())) ports.push_back(std::move(*item));
  }
  return ports;
}

Result<Json> serial_open(fw::EventSink& events, DesktopState& state, const std::string& path,
                         const std::optional<SerialOpenOptions>& opts, std::chrono::milliseconds write_timeout) {
  auto port = open_terminal(path, opts.value_or(SerialOpenOptions{}));
  if (!port) return fw::err("Failed to open " + path + ": " + port.error());
  UniqueFd reader_fd(::fcntl(port->get(), F_DUPFD_CLOEXEC, 0));
  if (!reader_fd) return fw::err(errno_text(errno));

  std::string id = next_id(state.next_serial_id);
  RunningFlag running = new_running_flag();
  std::shared_ptr<SerialPort> writer;
  try {
    writer = SerialPort::start(id, port->release(), running, write_timeout);
  } catch (const std::system_error& e) {
    return fw::err(e.what());
  }
  state.serial_connections.insert(id, SerialConnection{writer, running});
  try {
    std::thread(read_port, std::ref(events), id, std::move(reader_fd), running).detach();
  } catch (const std::system_error& e) {
    for (auto& link : take_links(state.serial_connections, &id)) link.writer->close([] {});
    return fw::err(e.what());
  }
  return Json(id);
}

void serial_write(DesktopState& state, const std::string& port_id, const Bytes& data, fw::ReplyPtr reply) {
  auto link = state.serial_connections.find(port_id);
  if (!link) return reply->reject("Port " + port_id + " not found");
  link->writer->write(data, std::move(reply));
}

void serial_close(DesktopState& state, const std::string& port_id, fw::ReplyPtr reply) {
  close_links(take_links(state.serial_connections, &port_id), std::move(reply));
}

void serial_close_all(DesktopState& state, fw::ReplyPtr reply) {
  close_links(take_links(state.serial_connections, nullptr), std::move(reply));
}

// --- the writer of one port ---------------------------------------------------

SerialPort::SerialPort(std::string id, int fd, RunningFlag running, std::chrono::milliseconds write_timeout)
    : id_(std::move(id)), fd_(fd), running_(std::move(running)), write_timeout_(write_timeout) {}

SerialPort::~SerialPort() {
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<SerialPort> SerialPort::start(std::string id, int fd, RunningFlag running,
                                              std::chrono::milliseconds write_timeout) {
  std::shared_ptr<SerialPort> port(new SerialPort(std::move(id), fd, std::move(running), write_timeout));
  // The thread keeps the port alive until it has closed the handle.
  std::thread([port] { port->serve(); }).detach();
  return port;
}

// When nothing is queued or being written, the bytes go out at once from the caller's thread as
// far as the device takes them without waiting; the writer finishes, drains and answers.
void SerialPort::write(Bytes data, fw::ReplyPtr reply) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_ && !busy_ && tasks_.empty()) {
      std::size_t written = 0;
      while (written < data.size()) {
        ssize_t n = ::write(fd_, data.data() + written, data.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;  // full, or an error the writer reports
      }
      tasks_.push_back(Task{std::move(data), std::move(reply), {}, written});
      wake_.notify_one();
      return;
    }
  }
  post(Task{std::move(data), std::move(reply), {}});
}

void SerialPort::close(std::function<void()> done) { post(Task{{}, nullptr, std::move(done)}); }

void SerialPort::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (!closed_) {
      tasks_.push_back(std::move(task));
      wake_.notify_one();
      return;
    }
  }
  if (task.reply) task.reply->reject("Port " + id_ + " not found");
  else task.done();
}

void SerialPort::serve() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return !tasks_.empty(); });
      task = std::move(tasks_.front());
      tasks_.pop_front();
      busy_ = true;
    }
    if (task.reply) {
      auto written = write_all(task.data, task.written);
      {
        std::lock_guard lock(mutex_);
        busy_ = false;
      }
      if (written) task.reply->resolve(nullptr);
      else task.reply->reject(written.error());
      continue;
    }
    close_handle();
    running_->store(false);
    std::deque<Task> late;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      late.swap(tasks_);
    }
    task.done();
    for (auto& t : late) {
      if (t.reply) t.reply->reject("Port " + id_ + " not found");
      else t.done();
    }
    return;
  }
}

// Gives up only when the device takes no byte for the write time-out: a slow
// line frees room below poll's wake-up mark long before poll reports it, so
// the write is retried after every slice.
fw::Status SerialPort::write_all(const Bytes& data, std::size_t done) {
  using Clock = std::chrono::steady_clock;
  auto last_progress = Clock::now();
  while (done < data.size()) {
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      last_progress = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return fw::err(errno_text(errno));
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_progress);
    if (waited >= write_timeout_) return fw::err(kTimedOut);
    pollfd p{fd_, POLLOUT, 0};
    auto slice = std::min(write_timeout_ - waited, kWriteSlice);
    ::poll(&p, 1, static_cast<int>(slice.count()) + 1);
  }
  // Drain: the bytes have left the machine when the reply says so.
  if (::ioctl(fd_, TCSBRK, 1) != 0) return fw::err(errno_text(errno));
  return fw::ok();
}

void SerialPort::close_handle() {
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace pellan
