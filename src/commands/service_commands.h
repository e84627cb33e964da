// The service and cluster commands: offline and online switch this host's server, cluster nodes lists
// the nodes of a cluster that share a PostgreSQL database, and cluster online and cluster offline
// switch named nodes. All of them work over the local socket only and refuse a remote address.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "client/operations/admin_client.h"
#include "domain/records/token_records.h"
#include "foundation/errors.h"

namespace qv::commands {

using ClusterNodes = std::vector<records::ClusterNodeRecord>;

// The human order of nodes: by host name in lower case, byte by byte.
struct ClusterNodesSlice {
  ClusterNodes& nodes;
  size_t Len() const { return nodes.size(); }
  bool Less(size_t i, size_t j) const;
  void Swap(size_t i, size_t j);
  void Sort();
};

// JSON: the list in the server's order; human: sorted in place, under "Cluster nodes:".
Error PrintClusterNodes(ClusterNodes& nodes, std::ostream& out);
Error PrintClusterNodesHuman(ClusterNodes& nodes, std::ostream& out);
Error PrintClusterNodeHuman(std::ostream& out, const records::ClusterNodeRecord& node);

// Asks the server to bring the named nodes online (or take them offline), waiting up to timeout
// seconds, then prints the nodes as they are now, after the notes of the change.
Error setClusterMode(const sync::Context& ctx, operations::AdminClient& client, std::ostream& out, bool online,
                     int64_t timeout, const std::vector<std::string>& nodes);

// Whether Database.Provider names PostgreSQL (the store's kind name or "postgres", in any case).
bool isPostgres(std::string_view provider);

}  // namespace qv::commands
