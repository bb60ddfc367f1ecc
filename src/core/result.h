#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tallyvane {

// What went wrong: a lower-case error enum for the caller to branch on and a
// message for the person reading it.
template <class Code>
struct Failure {
  Code code;
  std::string message;
};

template <class Code>
Failure<Code> fail(Code code, std::string message) {
  return Failure<Code>{code, std::move(message)};
}

// A value or a failure; exceptions are kept for failed construction only.
template <class T, class Code>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure<Code> failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  const Failure<Code>& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Failure<Code>> state_;
};

}  // namespace tallyvane
