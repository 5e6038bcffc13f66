// A command's JSON arguments read into typed values, with the rejection texts the page knows.
// A module makes its record readable by specialising Decoder for it with a RecordReader.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/app.h"

namespace fw {

// Where a value sits in the call's arguments, for the decoder's texts.
struct DecodeContext {
  std::string pointer;  // JSON pointer of the value
  const std::set<std::string>* duplicates = nullptr;
  DecodeContext at(std::string_view key) const { return {pointer + "/" + std::string(key), duplicates}; }
  // Whether the call's text gave this key twice.
  bool duplicated() const { return duplicates && duplicates->count(pointer); }
};

template <class T, class = void>
struct Decoder;

// "invalid type: string \"x\", expected u16" and the like.
std::string unexpected(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

template <>
struct Decoder<std::string> {
  static Result<std::string> decode(const Json& v, const DecodeContext&) {
    if (!v.is_string()) return err(invalid_type(v, "a string"));
    return v.get<std::string>();
  }
};

template <>
struct Decoder<bool> {
  static Result<bool> decode(const Json& v, const DecodeContext&) {
    if (!v.is_boolean()) return err(invalid_type(v, "a boolean"));
    return v.get<bool>();
  }
};

template <>
struct Decoder<double> {
  static Result<double> decode(const Json& v, const DecodeContext&) {
    if (!v.is_number()) return err(invalid_type(v, "f64"));
    return v.get<double>();
  }
};

// Any JSON value, taken as it is.
template <>
struct Decoder<Json> {
  static Result<Json> decode(const Json& v, const DecodeContext&) { return v; }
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
        return err("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(name()));
      return static_cast<T>(n);
    }
    if (v.is_number_integer())
      return err("invalid value: integer `" + std::to_string(v.get<std::int64_t>()) + "`, expected " +
                 std::string(name()));
    return err(invalid_type(v, name()));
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
    if (!v.is_array()) return err(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto item = Decoder<T>::decode(v[i], c.at(std::to_string(i)));
      if (!item) return err(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  }
};

// A map in the order of its text; a key given twice is refused like a record's.
template <class T>
struct Decoder<std::vector<std::pair<std::string, T>>> {
  static Result<std::vector<std::pair<std::string, T>>> decode(const Json& v, const DecodeContext& c) {
    if (!v.is_object()) return err(invalid_type(v, "a map"));
    std::vector<std::pair<std::string, T>> out;
    for (auto it = v.begin(); it != v.end(); ++it) {
      DecodeContext at = c.at(it.key());
      if (at.duplicated()) return err("duplicate field `" + it.key() + "`");
      auto entry = Decoder<T>::decode(it.value(), at);
      if (!entry) return err(entry.error());
      out.emplace_back(it.key(), std::move(*entry));
    }
    return out;
  }
};

// Reads a record from a JSON object by key (unknown keys ignored) or from an
// array of its fields in declaration order, the order required() and optional() must be called in.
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
  explicit Args(const Invoke& call) : call_(call) {}

  template <class T>
  Result<T> required(std::string_view key) const {
    if (auto bad = missing_or_bytes(key, true)) return err(*bad);
    auto r = Decoder<T>::decode(call_.args[std::string(key)], context(key));
    if (!r) return err(wrap(key, r.error()));
    return r;
  }
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    if (auto bad = missing_or_bytes(key, false)) return err(*bad);
    auto it = call_.args.is_object() ? call_.args.find(std::string(key)) : call_.args.end();
    if (!call_.args.is_object() || it == call_.args.end() || it->is_null()) return std::optional<T>{};
    auto r = Decoder<T>::decode(*it, context(key));
    if (!r) return err(wrap(key, r.error()));
    return std::optional<T>(std::move(*r));
  }

  const std::string& command() const { return call_.command; }

 private:
  std::optional<std::string> missing_or_bytes(std::string_view key, bool required) const;
  std::string wrap(std::string_view key, const std::string& inner) const;
  DecodeContext context(std::string_view key) const { return DecodeContext{"", &call_.duplicate_keys}.at(key); }

  const Invoke& call_;
};

}  // namespace fw
