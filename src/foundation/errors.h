// The project's one error mechanism: an error is a value with a message and a chain of causes.
// Operations return errors (or Result<T>); nothing is thrown. Kinds of error are detail records
// attached to an error; As<K>() finds a kind anywhere in the chain, Is() finds a sentinel.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace qv {

// Base of the records that give an error its kind (an OS error, a client error, ...).
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

// [[nodiscard]]: an error is handled, returned or dropped on purpose with IgnoreError().
class [[nodiscard]] Error {
 public:
  Error() = default;  // no error

  // A plain error with a fixed message.
  static Error New(std::string message);
  // An error of a kind: the detail record is found again by As<K>().
  static Error WithDetail(std::string message, std::shared_ptr<const ErrorDetail> detail,
                          std::vector<Error> causes = {});

  explicit operator bool() const { return impl_ != nullptr; }
  bool ok() const { return impl_ == nullptr; }

  // The full text, causes included ("context: cause").
  const std::string& Message() const;
  // The errors this one wraps (one for a wrap, several for a join), nearest first.
  const std::vector<Error>& Causes() const;
  // The first wrapped error, or no error.
  Error Unwrap() const;
  // This error's own detail record (not its causes'), or nullptr.
  const ErrorDetail* Detail() const { return impl_ ? impl_->detail.get() : nullptr; }

  // True when target (the very same error value, as for a sentinel) is this error or any cause.
  bool Is(const Error& target) const;

  // The first detail of kind K in a depth-first walk of the chain, or nullptr.
  template <class K>
  const K* As() const {
    if (!impl_) return nullptr;
    if (auto* k = dynamic_cast<const K*>(impl_->detail.get())) return k;
    for (const auto& c : impl_->causes)
      if (auto* k = c.As<K>()) return k;
    return nullptr;
  }

  bool operator==(const Error& other) const { return impl_ == other.impl_; }

 private:
  struct Impl {
    std::string message;
    std::shared_ptr<const ErrorDetail> detail;
    std::vector<Error> causes;
  };
  std::shared_ptr<const Impl> impl_;
};

// "context: cause", keeping the cause in the chain. A missing cause gives no error.
Error Wrap(const Error& cause, std::string_view context);

// A formatted message that wraps cause: the message is the caller's full text.
Error WrapMessage(const Error& cause, std::string message);

// An error with a formatted message; when the last argument is an Error it is kept as the cause
// (the message must already show it, as with %w).
template <class... Args>
Error Errorf(fmt::format_string<Args...> f, Args&&... args) {
  std::string message = fmt::format(f, std::forward<Args>(args)...);  // formatting only reads them
  if constexpr (sizeof...(Args) > 0) {
    using Last = std::remove_cvref_t<std::tuple_element_t<sizeof...(Args) - 1, std::tuple<Args...>>>;
    if constexpr (std::is_same_v<Last, Error>) {
      const Error& cause = std::get<sizeof...(Args) - 1>(std::forward_as_tuple(args...));
      if (cause) return WrapMessage(cause, std::move(message));
    }
  }
  return Error::New(std::move(message));
}


// Both messages separated by a line break; missing errors are skipped, none gives no error.
Error Join(const std::vector<Error>& errors);
inline Error Join(const Error& a, const Error& b) { return Join(std::vector<Error>{a, b}); }

// An operating-system error number.
class Errno : public ErrorDetail {
 public:
  explicit Errno(int code) : code(code) {}
  int code;
};

// The failure of an operation on a path, printed "op path: reason".
class PathError : public ErrorDetail {
 public:
  PathError(std::string op, std::string path, int code) : op(std::move(op)), path(std::move(path)), code(code) {}
  std::string op, path;
  int code;
};

// The lower-case text of an errno value ("no such file or directory").
std::string ErrnoText(int code);
// An error of an errno value alone.
Error ErrnoError(int code);
// "op path: reason" for an errno value.
Error NewPathError(std::string_view op, std::string_view path, int code);
// "op: reason" for a system call without a path.
Error NewSyscallError(std::string_view op, int code);

// Writes "value of a failed result read: <text>" to standard error and aborts.
[[noreturn]] void AbortOnMissingValue(const Error& err);

// The errno of the nearest OS error in the chain, or 0.
int ErrnoOf(const Error& err);
// The not-exist kind: ENOENT only.
bool IsNotExist(const Error& err);
bool IsExist(const Error& err);
bool IsPermission(const Error& err);

// The error a Result holds when it was made from no error (a programming fault of its maker).
const Error& EmptyResultError();

// Result of an operation: a value or an error. Reading the value of an error is a programming
// fault: it aborts with the error's text in every build rather than hand out a made-up value.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT
  // An empty error is not a failure the caller could report, nor a value: it becomes an internal
  // error, so that `if (!r) return r.error();` passes on a failure rather than a success.
  Result(Error err) : error_(err ? std::move(err) : EmptyResultError()) {}  // NOLINT

  explicit operator bool() const { return value_.has_value(); }
  bool ok() const { return value_.has_value(); }
  const Error& error() const { return error_; }

  T& value() & { return Checked(); }
  const T& value() const& { return Checked(); }
  T&& value() && { return std::move(Checked()); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &Checked(); }
  T& operator*() & { return Checked(); }
  const T& operator*() const& { return Checked(); }

 private:
  T& Checked() {
    if (!value_) AbortOnMissingValue(error_);
    return *value_;
  }
  const T& Checked() const {
    if (!value_) AbortOnMissingValue(error_);
    return *value_;
  }

  std::optional<T> value_;
  Error error_;
};

// Drops an error on purpose; why names the rule that lets it go, so the call says it where it is made.
inline void IgnoreError(const Error& err, std::string_view why) { static_cast<void>(err), static_cast<void>(why); }
template <class T>
void IgnoreError(const Result<T>& result, std::string_view why) {
  IgnoreError(result.error(), why);
}

}  // namespace qv

template <>
struct fmt::formatter<qv::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const qv::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e ? std::string_view(e.Message()) : "<nil>", ctx);
  }
};
