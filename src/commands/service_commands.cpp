#include "commands/service_commands.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <numeric>

#include "client/connection/admin_client.h"
#include "client/operations/admin_client.h"
#include "commands/output.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "config/loading.h"
#include "kinds/provider.h"
#include "foundation/text/case.h"

namespace qv::commands {

bool ClusterNodesSlice::Less(size_t i, size_t j) const {
  return text::ToLower(nodes[i].Hostname) < text::ToLower(nodes[j].Hostname);
}

void ClusterNodesSlice::Swap(size_t i, size_t j) { std::swap(nodes[i], nodes[j]); }

void ClusterNodesSlice::Sort() {
  std::vector<size_t> order(Len());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return Less(a, b); });
  ClusterNodes sorted;
  sorted.reserve(order.size());
  for (size_t i : order) sorted.push_back(std::move(nodes[i]));
  nodes = std::move(sorted);
}

Error PrintClusterNodeHuman(std::ostream& out, const records::ClusterNodeRecord& node) {
  if (!node.Version.empty() && !node.Mode.empty())
    return Print(out, "  " + node.Hostname + " (" + node.Version + ") - " + node.Mode + "\n");
  return Print(out, "  -" + node.Hostname + "\n");
}

Error PrintClusterNodesHuman(ClusterNodes& nodes, std::ostream& out) {
  ClusterNodesSlice{nodes}.Sort();
  if (Error err = Print(out, "Cluster nodes:\n")) return err;
  for (const records::ClusterNodeRecord& node : nodes)
    if (Error err = PrintClusterNodeHuman(out, node)) return err;
  return {};
}

Error PrintClusterNodes(ClusterNodes& nodes, std::ostream& out) {
  if (JSONOutput()) return PrintDocument(out, nodes);
  return PrintClusterNodesHuman(nodes, out);
}

Error setClusterMode(const sync::Context& ctx, operations::AdminClient& client, std::ostream& out, bool online,
                     int64_t timeout, const std::vector<std::string>& nodes) {
  const std::string count = std::to_string(nodes.size());
  if (Error err = Print(out, online ? "Notifying " + count + " nodes to come online..."
                                    : "Notifying " + count + " nodes to go offline..."))
    return err;
  Result<operations::ModeRequestResult> changed =
      online ? client.ClusterOnline(ctx, timeout, nodes) : client.ClusterOffline(ctx, timeout, nodes);
  if (!changed) return changed.error();
  if (changed->TimedOut)
    if (Error err = Print(out, "Timed out waiting for node state to change.")) return err;
  Result<ClusterNodes> now = client.ClusterNodes(ctx);
  if (!now) return now.error();
  return PrintClusterNodes(*now, out);
}

bool isPostgres(std::string_view provider) {
  return text::EqualFold(provider, kinds::kPostgresKind) || text::EqualFold(provider, "postgres");
}

namespace {

struct ServiceOptions {
  int64_t timeout = 60;  // --timeout of offline, cluster online and cluster offline
  std::vector<std::string> nodes;
};

ServiceOptions& Options() {
  static ServiceOptions o;
  return o;
}

Error RunOffline(cli::Command& cmd, const cli::Args&) {
  if (connection::IsRemote()) return Error::New("The 'offline' command is not available for remote use.");
  auto client = Client();
  if (!client) return client.error();
  if (Error err = (*client)->Offline(Ctx(), Options().timeout)) return err;
  return Print(cmd.Out(), "Service is now offline.\n");
}

Error RunOnline(cli::Command& cmd, const cli::Args&) {
  if (connection::IsRemote()) return Error::New("The 'online' command is not available for remote use.");
  auto client = Client();
  if (!client) return client.error();
  if (Error err = (*client)->Online(Ctx())) return err;
  return Print(cmd.Out(), "Service is back online.\n");
}

// What every cluster command checks first, before the client is built.
Error ClusterPreconditions() {
  if (connection::IsRemote()) return Error::New("The 'cluster' commands are not available for remote use.");
  std::shared_ptr<config::Configuration> cfg = config::GetConfig();
  if (!cfg) {
    std::fputs("no configuration\n", stderr);
    std::abort();
  }
  if (!isPostgres(cfg->Database.Provider))
    return Error::New("The 'cluster' commands are only available when using a PostgreSQL database.");
  return {};
}

Error RunClusterNodes(cli::Command& cmd, const cli::Args&) {
  if (Error err = ClusterPreconditions()) return err;
  auto client = Client();
  if (!client) return client.error();
  Result<ClusterNodes> nodes = (*client)->ClusterNodes(Ctx());
  if (!nodes) return nodes.error();
  return PrintClusterNodes(*nodes, cmd.Out());
}

cli::Handler RunClusterMode(bool online) {
  return [online](cli::Command& cmd, const cli::Args&) -> Error {
    if (Error err = ClusterPreconditions()) return err;
    const std::string word = online ? "online" : "offline";
    if (Options().nodes.empty())
      return Error::New("The '" + word + "' command requires the '--nodes' argument.\nIf you wish to take only this " +
                        "node " + word + ", you can use the 'quvo " + word + "' command.");
    auto client = Client();
    if (!client) return client.error();
    return setClusterMode(Ctx(), **client, cmd.Out(), online, Options().timeout, Options().nodes);
  };
}

}  // namespace

void RegisterServiceCommands(CommandTree& tree) {
  ServiceOptions& o = Options();

  cli::Command& offline = tree.At("offline");
  offline.run = RunOffline;
  offline.example = "  quvo offline\n  quvo offline --timeout=100\n";
  offline.Flags().Int(&o.timeout, "timeout", 0, 60,
                      "Seconds to wait for services to stop before forcing offline mode.");

  cli::Command& online = tree.At("online");
  online.run = RunOnline;
  online.example = "  quvo online\n";

  cli::Command& nodes = tree.At("cluster nodes");
  nodes.run = RunClusterNodes;
  nodes.example = "  quvo cluster nodes\n";

  for (bool up : {true, false}) {
    const std::string word = up ? "online" : "offline";
    cli::Command& c = tree.At("cluster " + word);
    c.run = RunClusterMode(up);
    c.example = "  quvo cluster " + word + " --timeout=60 --nodes=\"nodeA,nodeB\"\n";
    c.Flags().StringList(&o.nodes, "nodes", 0, {},
                         up ? "A comma-separated list of cluster host names to bring online."
                            : "A comma-separated list of cluster host names to take offline.");
    c.Flags().Int(&o.timeout, "timeout", 0, 60, "The amount of time to wait for node nodes to change.");
  }
}

}  // namespace qv::commands
