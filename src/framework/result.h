// A value or an error text: what every command and platform call returns.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace fw {

struct Error {
  std::string text;
};

inline Error err(std::string text) { return Error{std::move(text)}; }

template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status ok() { return Unit{}; }

}  // namespace fw

// Unwraps a result into var or returns its error from the enclosing function.
#define PELLAN_TRY(var, expr)                       \
  auto var##_result = (expr);                       \
  if (!var##_result) return fw::err(var##_result.error()); \
  auto var = std::move(*var##_result)
