/*
 * Builds the refusal texts for command arguments and holds the untemplated parts of RecordReader
 * and Args. The templates in the header decode the values; the code here finds a field, or reports
 * why it can't, and words the failure. RecordReader keeps its first failure and skips later reads,
 * while Args returns its failure to the caller.
 */
#include "framework/decode.h"

#include <sstream>

namespace fw {

namespace {

std::string float_text(double d) {
  std::ostringstream out;
  out.precision(17);
  out << d;
  std::string s = out.str();
  // 2.0 prints as "2" and gets ".0", so it can't be taken for an integer; 2.5e+20 stays as it is.
  // The "n" in the set keeps the suffix off inf and nan.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + unexpected(value) + ", expected " + std::string(expected);
}

// Holds a reference to the value, which must outlive the reader.
RecordReader::RecordReader(const Json& value, std::string_view record_name, std::size_t field_count,
                           const DecodeContext& c)
    : value_(value), name_(record_name), field_count_(field_count), context_(c) {
  if (!value.is_object() && !value.is_array()) failure_ = invalid_type(value, "struct " + name_);
}

void RecordReader::read(std::string_view key, bool required,
                        const std::function<bool(const Json&, const DecodeContext&)>& take) {
  // Counted for every field, even an absent optional one, because an array is matched by position
  // alone.
  std::size_t index = index_++;
  if (failure_) return;
  DecodeContext at = context_.at(key);
  if (value_.is_array()) {
    if (index >= value_.size()) {
      if (!required) return;
      failure_ = "invalid length " + std::to_string(value_.size()) + ", expected struct " + name_ + " with " +
                 std::to_string(field_count_) + " elements";
      return;
    }
    // The result can be ignored: a failed decode has already set failure_ through assign().
    take(value_[index], context_.at(std::to_string(index)));
    return;
  }
  // Asked of the context, because the parsed object no longer shows that a key was repeated. It
  // applies to optional fields too.
  if (at.duplicated()) {
    failure_ = "duplicate field `" + std::string(key) + "`";
    return;
  }
  auto it = value_.find(std::string(key));
  if (it == value_.end()) {
    if (required) failure_ = "missing field `" + std::string(key) + "`";
    return;
  }
  take(*it, at);
}

std::optional<std::string> Args::missing_or_bytes(std::string_view key, bool required) const {
  const std::string& n = call_.command;
  // Checked before `required`, so even an optional key is refused on a bytes payload.
  if (call_.bytes_payload)
    return wrap(key, "command " + n + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  if (!required) return std::nullopt;
  // Args::required indexes the arguments right after this check and relies on the key being there.
  if (!call_.args.is_object() || !call_.args.contains(std::string(key)))
    return wrap(key, "command " + n + " missing required key " + std::string(key));
  return std::nullopt;
}

std::string Args::wrap(std::string_view key, const std::string& inner) const {
  return "invalid args `" + std::string(key) + "` for command `" + call_.command + "`: " + inner;
}

}  // namespace fw
