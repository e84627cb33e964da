#include "foundation/errors.h"
#include "errors/os_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {
const std::string kEmpty;
const std::vector<Error> kNoCauses;
}  // namespace

Error Error::New(std::string message) { return WithDetail(std::move(message), nullptr); }

Error Error::WithDetail(std::string message, std::shared_ptr<const ErrorDetail> detail, std::vector<Error> causes) {
  Error e;
  auto impl = std::make_shared<Impl>();
  impl->message = std::move(message);
  impl->detail = std::move(detail);
  for (auto& c : causes)
    if (c) impl->causes.push_back(std::move(c));
  e.impl_ = std::move(impl);
  return e;
}

const std::string& Error::Message() const { return impl_ ? impl_->message : kEmpty; }

const std::vector<Error>& Error::Causes() const { return impl_ ? impl_->causes : kNoCauses; }

Error Error::Unwrap() const { return impl_ && !impl_->causes.empty() ? impl_->causes.front() : Error(); }

bool Error::Is(const Error& target) const {
  if (!impl_ || !target.impl_) return impl_ == target.impl_;
  if (impl_ == target.impl_) return true;
  for (const auto& c : impl_->causes)
    if (c.Is(target)) return true;
  return false;
}

Error Wrap(const Error& cause, std::string_view context) {
  if (!cause) return Error();
  return Error::WithDetail(std::string(context) + ": " + cause.Message(), nullptr, {cause});
}

Error WrapMessage(const Error& cause, std::string message) {
  return Error::WithDetail(std::move(message), nullptr, {cause});
}

Error Join(const std::vector<Error>& errors) {
  std::vector<Error> present;
  std::string text;
  for (const auto& e : errors) {
    if (!e) continue;
    if (!present.empty()) text += '\n';
    text += e.Message();
    present.push_back(e);
  }
  if (present.empty()) return Error();
  return Error::WithDetail(std::move(text), nullptr, std::move(present));
}

std::string ErrnoText(int code) {
  std::string text = platform::ErrorCodeText(code);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

Error ErrnoError(int code) { return Error::WithDetail(ErrnoText(code), std::make_shared<Errno>(code)); }

Error NewPathError(std::string_view op, std::string_view path, int code) {
  return Error::WithDetail(fmt::format("{} {}: {}", op, path, ErrnoText(code)),
                           std::make_shared<PathError>(std::string(op), std::string(path), code));
}

Error NewSyscallError(std::string_view op, int code) {
  return Error::WithDetail(fmt::format("{}: {}", op, ErrnoText(code)), std::make_shared<Errno>(code));
}

int ErrnoOf(const Error& err) {
  if (!err) return 0;
  // Chain order, so the nearest OS error wins whichever detail type carries it.
  if (auto* p = dynamic_cast<const PathError*>(err.Detail())) return p->code;
  if (auto* n = dynamic_cast<const Errno*>(err.Detail())) return n->code;
  for (const auto& c : err.Causes())
    if (int code = ErrnoOf(c)) return code;
  return 0;
}

bool IsNotExist(const Error& err) { return ErrnoOf(err) == ENOENT; }
bool IsExist(const Error& err) {
  int c = ErrnoOf(err);
  return c == EEXIST || c == ENOTEMPTY;
}
bool IsPermission(const Error& err) {
  int c = ErrnoOf(err);
  return c == EACCES || c == EPERM;
}

}  // namespace qv

namespace qv {

const Error& EmptyResultError() {
  // Never destroyed: results may be made while the program ends.
  static const Error* const err = new Error(Error::New("internal error: a result was made from an empty error"));
  return *err;
}

void AbortOnMissingValue(const Error& err) {
  std::string text = "value of a failed result read: ";
  text += err ? err.Message() : std::string("<nil>");
  text += '\n';
  // A raw write rather than a stream: this runs in whatever state the fault left the program in.
  platform::WriteStandardErrorRaw(text);
  std::abort();
}

}  // namespace qv
