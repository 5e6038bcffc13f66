/*
 * Makes link ids: fetch_add returns the old count, so 0 gives "1".
 */
#include "state.h"

namespace pellan {

std::string next_id(std::atomic<std::uint64_t>& counter) {
  return std::to_string(counter.fetch_add(1) + 1);
}

}  // namespace pellan
