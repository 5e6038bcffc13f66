// Self-update: manifest check and installer download.
#pragma once

#include <optional>
#include <string>

#include "lib.h"

namespace pellan {

struct UpdatesCheckOptions {
  std::optional<std::string> current_version;  // absent: the program's own
  std::optional<bool> silent;                  // absent: true
};

}  // namespace pellan

template <>
struct pellan::Decoder<pellan::UpdatesCheckOptions> {
  static fw::Result<UpdatesCheckOptions> decode(const Json& v, const DecodeContext& c) {
    UpdatesCheckOptions o;
    RecordReader r(v, "UpdatesCheckOptions", 2, c);
    r.optional("currentVersion", o.current_version);
    r.optional("silent", o.silent);
    if (r.failure()) return fw::err(*r.failure());
    return o;
  }
};
