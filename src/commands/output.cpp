/*
 * Holds the non-template output rules: the format test, checked writing and the forgiving of
 * "already exists" answers. Printing ends in StreamError, which turns the stream's state into an
 * Error.
 */
#include "commands/output.h"

#include "client/client_error.h"
#include "commands/process.h"

namespace qv::commands {

bool JSONOutput() { return Globals().output_format == "json"; }

Error StreamError(std::ostream& out) {
  // A buffered write may fail only when flushed, so the state is tested after this.
  out.flush();
  if (!out) return Error::New("write error");
  return {};
}

Error Print(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return StreamError(out);
}

bool IsAlreadyExists(const Error& err) {
  if (!err) return false;
  if (auto* c = dynamic_cast<const client::ClientError*>(err.Detail()); c && c->StatusCode() == 422) return true;
  // A client error with another status does not end the search; its causes are still walked, depth
  // first.
  for (const Error& cause : err.Causes())
    if (IsAlreadyExists(cause)) return true;
  return false;
}

Error SucceedOnExisting(bool succeed, const Error& err, std::ostream& out, std::string_view line) {
  if (!err || !succeed || !IsAlreadyExists(err)) return err;
  std::string text(line);
  text.push_back('\n');
  return Print(out, text);
}

}  // namespace qv::commands
