#pragma once

#include <string>
#include <utility>
#include <variant>

namespace cubbyhold::base {

// What kind of failure an Error is; callers branch on the kind, never on the text.
enum class ErrorKind {
  kGeneric,
  kNoRows,    // a single-row read found nothing
  kDatabase,  // the database server answered with an error; sqlstate holds its code
  kLimit,     // a request went beyond a limit set on its size
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::kGeneric;
  std::string sqlstate;    // five characters for kDatabase, empty otherwise
  std::string constraint;  // for kDatabase, the constraint that refused the row, if any

  bool IsNoRows() const { return kind == ErrorKind::kNoRows; }
};

inline constexpr const char* kNoRowsText = "sql: no rows in result set";

inline Error NoRowsError() { return Error{kNoRowsText, ErrorKind::kNoRows, {}}; }
inline Error MakeError(std::string message) { return Error{std::move(message)}; }

// A value or the error that prevented it. Errors are values: nothing here throws except
// when the caller reads the wrong alternative, which is a broken invariant.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(E error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { return std::get<1>(v_); }
  E& error() { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return error_; }
  E& error() { return error_; }

 private:
  E error_;
  bool failed_ = false;
};

}  // namespace cubbyhold::base
