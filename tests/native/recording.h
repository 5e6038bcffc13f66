// An event sink that records what the code under test emits, and a reply one waits on;
// every wait ends at the deadline the test gives, so a lost event fails instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app.h"
#include "state.h"

namespace pellan::mock {

inline constexpr std::chrono::milliseconds kDefaultDeadline = std::chrono::seconds(5);

class RecordingSink : public fw::EventSink {
 public:
  explicit RecordingSink(std::chrono::milliseconds deadline = kDefaultDeadline) : deadline_(deadline) {}

  void emit(std::string_view event, Json payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload));
    wake_.notify_all();
  }
  std::vector<std::pair<std::string, Json>> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& e : events_) out.push_back(e.first);
    return out;
  }
  std::size_t count(const std::string& name) {
    std::lock_guard lock(mutex_);
    return std::count_if(events_.begin(), events_.end(), [&](auto& e) { return e.first == name; });
  }
  // The events of one link so far, as "name payload" lines.
  std::vector<std::string> of(const std::string& conn_id) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& [name, payload] : events_)
      if (payload.is_object() && payload.value("connId", "") == conn_id) out.push_back(name + " " + payload.dump());
    return out;
  }
  // Whether an event of that name the test accepts came already; does not wait.
  bool seen(const std::string& name, const std::function<bool(const Json&)>& accept) {
    std::lock_guard lock(mutex_);
    return std::any_of(events_.begin(), events_.end(), [&](auto& e) { return e.first == name && accept(e.second); });
  }
  // The payload of the nth event (counted from 1) that the test accepts; nothing after the deadline.
  std::optional<Json> wait(const std::function<bool(const std::string&, const Json&)>& accept, std::size_t nth = 1) {
    std::unique_lock lock(mutex_);
    std::optional<Json> found;
    wake_.wait_for(lock, deadline_, [&] {
      std::size_t seen = 0;
      for (auto& [name, payload] : events_)
        if (accept(name, payload) && ++seen == nth) {
          found = payload;
          return true;
        }
      return false;
    });
    return found;
  }
  // The payload of the first event of that name whose payload the test accepts (any, without accept).
  std::optional<Json> wait(const std::string& name, const std::function<bool(const Json&)>& accept = {}) {
    return wait([&](const std::string& n, const Json& p) { return n == name && (!accept || accept(p)); });
  }

 private:
  std::chrono::milliseconds deadline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::pair<std::string, Json>> events_;
};

class WaitableReply : public fw::Reply {
 public:
  explicit WaitableReply(std::chrono::milliseconds deadline = kDefaultDeadline) : deadline_(deadline) {}

  void resolve(Json value) override { answer(std::move(value)); }
  void reject(std::string error) override { answer(fw::err(std::move(error))); }
  bool answered() {
    std::lock_guard lock(mutex_);
    return answer_.has_value();
  }
  Result<Json> wait() {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, deadline_, [&] { return answer_.has_value(); })) return fw::err("no answer");
    return *answer_;
  }

 private:
  void answer(Result<Json> r) {
    std::lock_guard lock(mutex_);
    EXPECT_FALSE(answer_.has_value()) << "answered twice";
    answer_ = std::move(r);
    wake_.notify_all();
  }
  std::chrono::milliseconds deadline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<Result<Json>> answer_;
};

// "null", the value's text, or "error: <text>".
inline std::string outcome(Result<Json> r) { return r ? r->dump() : "error: " + r.error(); }

}  // namespace pellan::mock
