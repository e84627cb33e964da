// What a command handler reaches of the process: the context that an interrupt or terminate signal
// cancels, the process's one server client, and the global options the client does not read.
#pragma once

#include <memory>

#include "client/connection/global_options.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"

// Declared only: the operations table pulls in every request and answer type of the server's API,
// which only the files that call the server need (they include client/operations/admin_client.h).
namespace qv::operations {
class AdminClient;
}  // namespace qv::operations

namespace qv::commands {

// The context every server operation of a command carries; main installs it before the run.
const sync::Context& Ctx();
void SetCtx(sync::Context ctx);

// The operations over the process's client (built on first use with --insecure-ssl-skip-verify;
// connection::GetAdminClient). A missing token or socket is reported here, before any option check.
Result<std::shared_ptr<operations::AdminClient>> Client();

// Ends the process's client of the server, its connections and libcurl. main calls it as the program
// ends, once the process tasks have ended and before the libraries' own exit handlers run.
void EndClient();

// --verbose, -v (read by the few commands that report more with it).
bool& Verbose();

// The global options the client and start-up hook read (--config, --output-format, --address,
// --insecure-ssl-skip-verify).
inline connection::GlobalOptions& Globals() { return connection::Globals(); }

}  // namespace qv::commands
