/*
 * Queues events for the page and turns them into delivery scripts. push and push_data add entries,
 * take_batch removes them from the front and writes the script, and batch_done makes room for the
 * next one. All of them share the state under mutex_, and the _locked helpers expect it to be
 * held. A returned true, or `again`, obliges the caller to schedule one take_batch.
 */
#include "framework/events.h"

#include <nlohmann/json.hpp>

#include "framework/script_value.h"

namespace fw {
namespace {

using Json = nlohmann::ordered_json;

// A name without ':' is kept whole, as find then gives npos: "x" becomes "x:error".
std::string error_event(std::string_view data_event) {
  return std::string(data_event.substr(0, data_event.find(':'))) + ":error";
}

// What an entry adds to the delivery script, near enough for the batch budget.
std::size_t script_size(std::size_t payload, std::size_t bytes) { return payload + bytes / 3 * 4; }

}  // namespace

std::string overrun_message(std::size_t cap) {
  return "Receive overrun: the window fell more than " + std::to_string(cap >> 20) +
         " MiB behind this link; received data was dropped";
}

// Says true once, then stays false until take_batch clears flush_scheduled_, so a caller that
// ignored a true would stall the queue. With kMaxInFlight batches out it is batch_done that asks
// again.
bool EventQueue::wake_locked() {
  if (flush_scheduled_ || in_flight_ >= kMaxInFlight || entries_.empty()) return false;
  flush_scheduled_ = true;
  return true;
}

void EventQueue::push_locked(Entry entry) {
  // Whatever came after a link's data keeps its place: later data of that link starts a new event.
  if (!entry.data)
    for (auto& [key, backlog] : links_) backlog.open = nullptr;
  pending_ += entry.payload.size();
  entries_.push_back(std::move(entry));
}

// The payload goes into the script unescaped, so it must already be valid script text.
bool EventQueue::push(std::string_view event, std::string payload_script) {
  std::lock_guard lock(mutex_);
  push_locked(Entry{std::string(event), std::move(payload_script)});
  return wake_locked();
}

bool EventQueue::push_data(std::string_view event, std::string_view id_key, std::string_view id,
                           const std::uint8_t* data, std::size_t size) {
  std::string link = std::string(event) + '\n' + std::string(id);
  std::lock_guard lock(mutex_);
  Backlog& backlog = links_[link];
  // A chunk that doesn't fit is dropped whole. With the 64 MiB cap and 67108000 bytes waiting, 864
  // more just fit and 865 don't.
  if (backlog.bytes + size > link_cap_) {
    // One error event per overrun: the flag lasts until take_batch erases the link's record.
    if (!backlog.overrun) {
      backlog.overrun = true;
      Json payload{{std::string(id_key), std::string(id)}, {"message", overrun_message(link_cap_)}};
      push_locked(Entry{error_event(event), payload.dump(-1, ' ', false, Json::error_handler_t::replace)});
    }
    return wake_locked();
  }
  // 30 KiB waiting takes 2 KiB more, but 3 KiB starts a new entry. The limit is on joining only; a
  // single larger chunk stays in one piece.
  if (backlog.open && backlog.open->bytes.size() + size <= kMaxJoinedBytes) {
    backlog.open->bytes.insert(backlog.open->bytes.end(), data, data + size);
  } else {
    Entry entry(std::string(event), {});
    entry.data = true;
    entry.link = std::move(link);
    entry.id_key = id_key;
    entry.id = id;
    entry.bytes.assign(data, data + size);
    push_locked(std::move(entry));
    // Must point at the element in the deque, not at the local entry that was moved from.
    backlog.open = &entries_.back();
  }
  backlog.bytes += size;
  pending_ += size;
  return wake_locked();
}

std::string EventQueue::take_batch(const std::function<bool(std::string_view)>& listened, bool& again,
                                   std::size_t max_bytes) {
  std::vector<Entry> batch;
  {
    std::lock_guard lock(mutex_);
    // Cleared even when nothing can be taken, or batch_done could not ask for another flush.
    flush_scheduled_ = false;
    again = false;
    if (in_flight_ >= kMaxInFlight) return {};
    std::size_t budget = 0;
    // Tested before an entry is added, so the last one may overshoot and a huge entry still gets
    // through alone.
    while (!entries_.empty() && budget < max_bytes) {
      Entry& e = entries_.front();
      budget += script_size(e.payload.size(), e.bytes.size());
      pending_ -= e.payload.size() + e.bytes.size();
      if (e.data) {
        auto it = links_.find(e.link);
        Backlog& backlog = it->second;
        // The entry is about to be popped, and later data must not be joined to it.
        if (backlog.open == &e) backlog.open = nullptr;
        backlog.bytes -= e.bytes.size();
        if (backlog.bytes == 0 && !backlog.open) links_.erase(it);  // an overrun is over once its backlog is
      }
      // Unheard events are dropped here. The callback runs under the lock, so it must not call
      // back into the queue.
      if (listened(e.event)) batch.push_back(std::move(e));
      entries_.pop_front();
    }
    // An empty batch sends no script, so no batch_done would follow to count it down.
    if (!batch.empty()) ++in_flight_;
    again = wake_locked();
  }
  if (batch.empty()) return {};
  // Encoded outside the lock, so emitting threads never wait for the base64 of a batch.
  std::string script = "window.__pellanDeliver&&window.__pellanDeliver([";
  bool first = true;
  for (const Entry& e : batch) {
    if (!first) script += ',';
    first = false;
    script += '[';
    // Invalid UTF-8 is replaced; the default handler would throw.
    script += Json(e.event).dump(-1, ' ', false, Json::error_handler_t::replace);
    script += ',';
    if (e.data) {
      script += '{';
      script += Json(e.id_key).dump(-1, ' ', false, Json::error_handler_t::replace);
      script += ':';
      script += Json(e.id).dump(-1, ' ', false, Json::error_handler_t::replace);
      script += ",\"data\":";
      append_bytes_value(e.bytes.data(), e.bytes.size(), script);
      script += '}';
    } else {
      script += e.payload;
    }
    script += ']';
  }
  script += "])";
  return script;
}

bool EventQueue::batch_done() {
  std::lock_guard lock(mutex_);
  if (in_flight_ > 0) --in_flight_;
  return wake_locked();
}

// Entries and links go together, since `open` points into the entries. in_flight_ stays, as only
// batch_done lowers it.
void EventQueue::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  links_.clear();
  pending_ = 0;
}

std::size_t EventQueue::pending_bytes() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

}  // namespace fw
