// Start-up, the main window's fitting, the command dispatcher and the close
// handshake.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/app.h"
#include "state.h"

namespace pellan {

using fw::Json;
using fw::Result;
using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kProgramVersion = "1.0.56";

// Start-up; does not return while the program runs.
int run(int argc, char** argv);

// Runs make on a thread with an 8 MiB stack; a failure ends the process with
// status 101 after one line on standard error.
fw::Context build_context(std::function<fw::Context()> make);

// --- main window --------------------------------------------------------------

struct WindowSize {
  double width, height;
};
// The window size for a monitor: 70 % by 85 % of its logical size, kept within
// 1024..1700 by 700..1200.
WindowSize fit_size(const fw::Monitor& monitor);
void fit_to_screen(fw::Window& window);

// --- close handshake ----------------------------------------------------------

inline constexpr std::chrono::milliseconds kCloseWatchdogDelay{4000};
inline constexpr std::chrono::milliseconds kPagePingTimeout{1000};

struct CloseHandshakeTiming {
  std::chrono::milliseconds delay = kCloseWatchdogDelay;
  std::chrono::milliseconds ping_timeout = kPagePingTimeout;
  // Waits out the delay on the watchdog thread; tests pass their own.
  std::function<void(std::chrono::milliseconds)> sleep;
};
void handle_run_event(fw::AppHandle& app, fw::RunEvent& event, const CloseHandshakeTiming& timing = {});

// --- arguments ----------------------------------------------------------------

// Where a value sits in the call's arguments, for the decoder's texts.
struct DecodeContext {
  std::string pointer;  // JSON pointer of the value
  const std::set<std::string>* duplicates = nullptr;
  DecodeContext at(std::string_view key) const { return {pointer + "/" + std::string(key), duplicates}; }
};

template <class T, class = void>
struct Decoder;

// "invalid type: string \"x\", expected u16" and the like.
std::string unexpected(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

template <>
struct Decoder<std::string> {
  static Result<std::string> decode(const Json& v, const DecodeContext&) {
    if (!v.is_string()) return fw::err(invalid_type(v, "a string"));
    return v.get<std::string>();
  }
};

template <>
struct Decoder<bool> {
  static Result<bool> decode(const Json& v, const DecodeContext&) {
    if (!v.is_boolean()) return fw::err(invalid_type(v, "a boolean"));
    return v.get<bool>();
  }
};

template <>
struct Decoder<double> {
  static Result<double> decode(const Json& v, const DecodeContext&) {
    if (!v.is_number()) return fw::err(invalid_type(v, "f64"));
    return v.get<double>();
  }
};

template <class T>
struct Decoder<T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr std::string_view name() {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
  static Result<T> decode(const Json& v, const DecodeContext&) {
    if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
      auto n = v.get<std::uint64_t>();
      if (n > std::numeric_limits<T>::max())
        return fw::err("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(name()));
      return static_cast<T>(n);
    }
    if (v.is_number_integer())
      return fw::err("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) + "`, expected " +
                     std::string(name()));
    return fw::err(invalid_type(v, name()));
  }
};

template <class T>
struct Decoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const Json& v, const DecodeContext& c) {
    // The bridge hands byte arrays over as binary: read as the array of numbers it stands for.
    if (v.is_binary()) {
      const auto& bytes = v.get_binary();
      if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>) {
        return std::vector<T>(bytes.begin(), bytes.end());
      } else {
        Json numbers = Json::array();
        for (auto b : bytes) numbers.push_back(b);
        return decode(numbers, c);
      }
    }
    if (!v.is_array()) return fw::err(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto item = Decoder<T>::decode(v[i], c.at(std::to_string(i)));
      if (!item) return fw::err(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// Reads a record from a JSON object by key (unknown keys ignored) or from an
// array of its fields in declaration order. Call field() in declaration order.
class RecordReader {
 public:
  RecordReader(const Json& value, std::string_view record_name, std::size_t field_count, const DecodeContext& c);
  // Empty when the value is a record at all.
  const std::optional<std::string>& failure() const { return failure_; }

  template <class T>
  void required(std::string_view key, T& out) {
    read(key, true, [&](const Json& v, const DecodeContext& c) { return assign(Decoder<T>::decode(v, c), out); });
  }
  template <class T>
  void optional(std::string_view key, std::optional<T>& out) {
    read(key, false, [&](const Json& v, const DecodeContext& c) {
      if (v.is_null()) return true;
      T value{};
      if (!assign(Decoder<T>::decode(v, c), value)) return false;
      out = std::move(value);
      return true;
    });
  }

 private:
  template <class T>
  bool assign(Result<T> r, T& out) {
    if (!r) {
      failure_ = r.error();
      return false;
    }
    out = std::move(*r);
    return true;
  }
  void read(std::string_view key, bool required, const std::function<bool(const Json&, const DecodeContext&)>& take);

  const Json& value_;
  std::string name_;
  std::size_t field_count_;
  std::size_t index_ = 0;
  DecodeContext context_;
  std::optional<std::string> failure_;
};

// One call's arguments, decoded with the texts the page sees on a rejection.
class Args {
 public:
  explicit Args(const fw::Invoke& call) : call_(call) {}

  template <class T>
  Result<T> required(std::string_view key) const {
    if (auto bad = missing_or_bytes(key, true)) return fw::err(*bad);
    auto r = Decoder<T>::decode(call_.args[std::string(key)], context(key));
    if (!r) return fw::err(wrap(key, r.error()));
    return r;
  }
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    if (auto bad = missing_or_bytes(key, false)) return fw::err(*bad);
    auto it = call_.args.is_object() ? call_.args.find(std::string(key)) : call_.args.end();
    if (!call_.args.is_object() || it == call_.args.end() || it->is_null()) return std::optional<T>{};
    auto r = Decoder<T>::decode(*it, context(key));
    if (!r) return fw::err(wrap(key, r.error()));
    return std::optional<T>(std::move(*r));
  }

  const std::string& command() const { return call_.command; }

 private:
  std::optional<std::string> missing_or_bytes(std::string_view key, bool required) const;
  std::string wrap(std::string_view key, const std::string& inner) const;
  DecodeContext context(std::string_view key) const { return DecodeContext{"", &call_.duplicate_keys}.at(key); }

  const fw::Invoke& call_;
};

// --- dispatcher ---------------------------------------------------------------

struct Call {
  fw::AppHandle& app;
  DesktopState& state;
  Args args;
};

// Where a command's body runs: on the main thread, on the shared pool, or on
// the ordered worker of its area (commands of one area keep their order).
// A Deferred body runs on the main thread and answers through the reply later,
// from any thread (a link's own writer, say).
struct Runs {
  enum class Where { Main, Pool, Worker, Deferred } where = Where::Main;
  std::string_view worker;
};

struct Command {
  std::string_view name;
  Runs runs;
  std::function<Result<Json>(Call&)> body;
  std::function<void(Call&, fw::ReplyPtr)> deferred = {};
};

const std::vector<Command>& commands();
const Command* find_command(std::string_view name);

// The framework's invoke handler: false when the name is none of ours.
bool dispatch(fw::AppHandle& app, fw::Invoke& call);

// Unwraps a decoded argument or returns its rejection from the body.
#define PELLAN_TRY(var, expr)                       \
  auto var##_result = (expr);                       \
  if (!var##_result) return fw::err(var##_result.error()); \
  auto var = std::move(*var##_result)

// The same for a Deferred body, which answers through its reply.
#define PELLAN_TRY_REPLY(var, expr, reply)     \
  auto var##_result = (expr);                    \
  if (!var##_result) return (reply)->reject(var##_result.error()); \
  auto var = std::move(*var##_result)

}  // namespace pellan
