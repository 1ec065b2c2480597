// Outcome of an engine operation: success, or a code with a clear message.
// Engine calls that can fail in the normal course of work (a lock held by
// another workstation, a damaged file, a duplicate primary key, a conflict
// with another user's change) return a Status or a Result<T>; they never
// throw for those.  Callers must look at the outcome.
#pragma once

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace kv {

enum class Code {
  kOk = 0,
  kNotFound,      // file, field, tag or row that does not exist
  kIoError,       // the operating system refused a read, write or sync
  kCorrupt,       // a damaged table, memo or index file
  kLocked,        // a lock is held by another process and the wait ended
  kInUse,         // exclusive use refused: another process has the file open
  kDuplicateKey,  // the primary key already holds a live row with this key
  kConflict,      // the row was changed by another user since it was read
  kOverflow,      // a value does not fit its field
  kInvalid,       // bad argument or state (a programming error or bad input)
  kUnsupported,   // a layout or expression this engine does not handle
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}
  static Status Ok() { return {}; }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  explicit operator bool() const { return ok(); }

 private:
  Code code_ = Code::kOk;
  std::string message_;
};

namespace detail {
// Reading the value of a Result that holds an error is a programming fault:
// it stops the process with the error's message, in every build, instead of
// reading a value that is not there.
[[noreturn]] inline void valueOfError(const Status& status) {
  std::fprintf(stderr, "kv::Result::value() on an error: %s\n",
               status.message().empty() ? "(no message)" : status.message().c_str());
  std::fflush(stderr);
  std::abort();
}
}  // namespace detail

// A value or the Status that explains why there is none.  value(), ->
// and * on an error stop the process (detail::valueOfError): look at ok()
// or status() first.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}                // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) { assert(!status_.ok()); }  // NOLINT
  Result(Code code, std::string message) : status_(code, std::move(message)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }
  T& value() & {
    if (!ok()) detail::valueOfError(status_);
    return *value_;
  }
  const T& value() const& {
    if (!ok()) detail::valueOfError(status_);
    return *value_;
  }
  T&& value() && {
    if (!ok()) detail::valueOfError(status_);
    return std::move(*value_);
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace kv

// Returns the Status of `expr` from the enclosing function when it failed.
#define KV_RETURN_IF_ERROR(expr)              \
  do {                                        \
    ::kv::Status _kv_st = (expr);             \
    if (!_kv_st.ok()) return _kv_st;          \
  } while (0)
