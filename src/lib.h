// Start-up, the main window's fitting, the command dispatcher and the close
// handshake.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/decode.h"
#include "state.h"

namespace pellan {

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
// Also ends what a page owned when its web process ended (end_page).
void handle_run_event(fw::AppHandle& app, fw::RunEvent& event, const CloseHandshakeTiming& timing = {});

// The page's web process ended: its links, receivers and recording end, on the workers that keep
// each area's order.
void end_page(fw::AppHandle& app);

// --- dispatcher ---------------------------------------------------------------

struct Call {
  fw::AppHandle& app;
  DesktopState& state;
  fw::Args args;
  // The events of the page that sent the call: what its links report goes there.
  fw::PageEvents& page;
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

// PELLAN_TRY for a Deferred body, which answers through its reply.
#define PELLAN_TRY_REPLY(var, expr, reply)     \
  auto var##_result = (expr);                    \
  if (!var##_result) return (reply)->reject(var##_result.error()); \
  auto var = std::move(*var##_result)

}  // namespace pellan
