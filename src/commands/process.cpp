/*
 * Keeps the run's context and verbose flag in function-local statics, and hands out operations
 * over the one connection client.
 */
#include "commands/process.h"

#include "client/connection/admin_client.h"
#include "client/operations/admin_client.h"
#include "http/session.h"

namespace qv::commands {

namespace {

sync::Context& CtxSlot() {
  static sync::Context ctx = sync::Background();
  return ctx;
}

}  // namespace

const sync::Context& Ctx() { return CtxSlot(); }
void SetCtx(sync::Context ctx) { CtxSlot() = std::move(ctx); }

// Each call wraps the same connection client in a new operations object; a connection error is
// passed on unchanged.
Result<std::shared_ptr<operations::AdminClient>> Client() {
  Result<connection::AdminClientPtr> c = connection::GetAdminClient(Globals().insecure_skip_verify);
  if (!c) return c.error();
  return operations::NewAdminClient(**c);
}

// The client ends before libcurl does.
void EndClient() {
  connection::EndProcessClient();
  http::EndCurl();
}

bool& Verbose() {
  static bool verbose = false;
  return verbose;
}

}  // namespace qv::commands
