#include "commands/service_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/process.h"

namespace qv::commands {
namespace {

records::ClusterNodeRecord Node(std::string host, std::string version = "", std::string mode = "") {
  records::ClusterNodeRecord n;
  n.Id = 1;
  n.Hostname = std::move(host);
  n.IP = "10.0.0.1";
  n.Version = std::move(version);
  n.Mode = std::move(mode);
  return n;
}

std::string Printed(const std::string& format, ClusterNodes nodes) {
  Globals().output_format = format;
  std::ostringstream out;
  EXPECT_FALSE(PrintClusterNodes(nodes, out));
  Globals().output_format = "human";
  return out.str();
}

TEST(PrintClusterNodes, HumanIsSortedByLowerCaseHostName) {
  struct Case {
    ClusterNodes nodes;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, "Cluster nodes:\n"},
      {{Node("beta", "2026.04.1", "online"), Node("Alpha", "2026.04.1", "offline")},
       "Cluster nodes:\n  Alpha (2026.04.1) - offline\n  beta (2026.04.1) - online\n"},
      // Without both a version and a mode only the host name shows.
      {{Node("c", "", "online"), Node("b", "1", ""), Node("a")}, "Cluster nodes:\n  -a\n  -b\n  -c\n"},
      // Lower case first: "B" sorts after "a", though it comes before it bytewise.
      {{Node("B", "1", "m"), Node("a", "1", "m"), Node("_x", "1", "m")},
       "Cluster nodes:\n  _x (1) - m\n  a (1) - m\n  B (1) - m\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Printed("human", c.nodes), c.want);
    EXPECT_EQ(Printed("JSON", c.nodes), c.want);  // only "json" exactly is JSON
  }
}

TEST(PrintClusterNodes, JsonKeepsTheServersOrder) {
  EXPECT_EQ(Printed("json", {Node("b", "1", "online"), Node("A")}),
            "[\n"
            "  {\n    \"id\": 1,\n    \"hostname\": \"b\",\n    \"ip\": \"10.0.0.1\",\n    \"heartbeat\": null,\n"
            "    \"mode\": \"online\",\n    \"version\": \"1\"\n  },\n"
            "  {\n    \"id\": 1,\n    \"hostname\": \"A\",\n    \"ip\": \"10.0.0.1\",\n    \"heartbeat\": null,\n"
            "    \"mode\": \"\",\n    \"version\": \"\"\n  }\n"
            "]\n");
  EXPECT_EQ(Printed("json", {}), "[]\n");
}

TEST(IsPostgres, EitherNameInAnyCase) {
  for (const char* yes : {"postgresql", "PostgreSQL", "postgres", "POSTGRES", "Postgres"})
    EXPECT_TRUE(isPostgres(yes)) << yes;
  for (const char* no : {"", "sqlite", "sqlite3", "postgres ", "pg", "postgresq"}) EXPECT_FALSE(isPostgres(no)) << no;
}

}  // namespace
}  // namespace qv::commands
