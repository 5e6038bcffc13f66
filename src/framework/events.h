// Events on their way to the page. Any thread pushes; the main thread takes them a batch
// at a time as one delivery script, with at most kMaxInFlight batches sent that the page
// has not run yet: a trickle of small reads does not wait for each completion, and a flood
// gathers into bigger batches instead of queueing scripts ahead of the page's own work. While the page is behind, a link's data goes into that link's newest pending
// event, so the backlog holds bytes rather than events; past a cap per link the data is
// dropped and the link told so by an error event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fw {

// A batch the page runs in a few milliseconds, so its timers and input get their turn between
// batches even while a flood keeps it busy; a link's joined data stops growing at kMaxJoinedBytes.
inline constexpr std::size_t kMaxBatchBytes = 128u << 10;
inline constexpr std::size_t kMaxJoinedBytes = 32u << 10;
inline constexpr std::size_t kLinkBacklogCap = 64u << 20;
inline constexpr int kMaxInFlight = 2;

// The text an overrun's error event carries.
std::string overrun_message(std::size_t cap);

class EventQueue {
 public:
  explicit EventQueue(std::size_t link_cap = kLinkBacklogCap) : link_cap_(link_cap) {}

  // Each returns true when the caller must schedule a flush.
  bool push(std::string_view event, std::string payload_script);
  // id_key names the link's identifier in the payload ("portId", "connId"); the event's
  // prefix before ':' names its error event ("serial:data" -> "serial:error").
  bool push_data(std::string_view event, std::string_view id_key, std::string_view id, const std::uint8_t* data,
                 std::size_t size);

  // The delivery script for up to max_bytes of pending events that the page listens to
  // (empty when there is nothing to deliver or kMaxInFlight batches are out); again tells
  // the caller to schedule another flush. A non-empty script is in flight until batch_done.
  std::string take_batch(const std::function<bool(std::string_view)>& listened, bool& again,
                         std::size_t max_bytes = kMaxBatchBytes);
  // The page ran the batch; true when a flush must be scheduled for what came meanwhile.
  bool batch_done();
  // A new page: nothing pending reaches it.
  void clear();

  std::size_t pending_bytes() const;

 private:
  struct Entry {
    Entry(std::string e, std::string p) : event(std::move(e)), payload(std::move(p)) {}
    std::string event;
    std::string payload;  // script text; for link data, filled when taken
    bool data = false;
    std::string link;  // event and identifier, for link data
    std::string id_key, id;
    std::vector<std::uint8_t> bytes;
  };
  struct Backlog {
    Entry* open = nullptr;  // the newest pending event this link's data may join
    std::size_t bytes = 0;
    bool overrun = false;
  };
  bool wake_locked();
  void push_locked(Entry entry);

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;  // references stay valid across push_back and pop_front
  std::unordered_map<std::string, Backlog> links_;
  std::size_t link_cap_;
  std::size_t pending_ = 0;
  bool flush_scheduled_ = false;
  int in_flight_ = 0;
};

}  // namespace fw
