// A value or one human-readable error string: the shape of every host operation.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace pellory {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  static Result fail(std::string error) { return Result(Failure{std::move(error)}); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  struct Failure {
    std::string text;
  };
  explicit Result(Failure f) : error_(std::move(f.text)) {}
  std::optional<T> value_;
  std::string error_;
};

using Status = Result<std::monostate>;
inline Status ok_status() { return Status(std::monostate{}); }

}  // namespace pellory
