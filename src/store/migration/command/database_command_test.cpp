#include "store/migration/command/database_command.h"
#include "foundation/testing/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qv::migration::command {
namespace {

TEST(ValidateArgs, NormalisesAndRefuses) {
  struct Case {
    const char* from;
    const char* to;
    const char* error;  // empty: accepted
    bool sqlite_target;
  };
  const Case cases[] = {
      {" SQLite3 ", "Postgres ", "", false},
      {"postgresql", "sqlite", "", true},
      {"sqlite", "sqlite3", "The 'from' and 'to' arguments must not match.", false},
      {"sqlite", "mysql", "The 'to' argument must be one of: sqlite3,sqlite,postgresql.", false},
      {"oracle", "mysql", "The 'from' argument must be one of: sqlite3,sqlite,postgresql.", false},
  };
  for (const Case& c : cases) {
    Result<ValidKinds> r = ValidateArgs(c.from, c.to);
    if (*c.error) {
      ASSERT_FALSE(r) << c.from << " -> " << c.to;
      EXPECT_EQ(r.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->sqlite_target, c.sqlite_target);
    EXPECT_NE(r->from, r->to);
  }
}


TEST(ListenOn, TakenAddressesAreFoundAlsoThroughTheWildcard) {
  int port = 0;
  int fd = qv::testing::ListenLoopback(&port, 1);
  ASSERT_GE(fd, 0);
  for (const std::string& address : {"127.0.0.1:" + std::to_string(port), ":" + std::to_string(port)}) {
    Result<Listener> l = ListenOn(ListenTCP, address);
    ASSERT_FALSE(l) << address;
    EXPECT_EQ(l.error().Message(), "Error: Could not listen on " + address +
                                       "; please stop Vantor if it is running: listen tcp " + address +
                                       ": bind: address already in use");
  }
  ::close(fd);
  Result<Listener> free = ListenOn(ListenTCP, "127.0.0.1:" + std::to_string(port));
  ASSERT_TRUE(free) << free.error().Message();
  EXPECT_TRUE(free->Bound());
  // Held, so a second look finds it taken.
  EXPECT_FALSE(ListenOn(ListenTCP, "127.0.0.1:" + std::to_string(port)));

  Result<Listener> none = ListenOn(ListenTCP, "");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->Bound());
}

TEST(ListenOn, PortsOutsideTheirRangeAreAFailedListen) {
  // The system's resolver would take the low 16 bits of such a port and bind one nobody uses.
  const std::pair<std::string, std::string> cases[] = {
      {":99999", "99999"},
      {"127.0.0.1:65536", "65536"},
      {"[::1]:4294967376", "4294967376"},
      {"127.0.0.1:000000000065536", "000000000065536"},
  };
  for (const auto& [address, port] : cases) {
    Result<Listener> l = ListenOn(ListenTCP, address);
    ASSERT_FALSE(l) << address;
    EXPECT_EQ(l.error().Message(), "Error: Could not listen on " + address +
                                       "; please stop Vantor if it is running: listen tcp " + address + ": address " +
                                       port + ": invalid port");
  }
  // The top of the range is a port, and a run of zeros before it changes nothing.
  for (const std::string address : {"127.0.0.1:65535", "127.0.0.1:0000065535"}) {
    Result<Listener> top = ListenOn(ListenTCP, address);
    if (!top) {
      EXPECT_EQ(top.error().Message().find("invalid port"), std::string::npos) << address;
    }
  }
}

TEST(DoNotUseErrorWrapper, KeepsTheCause) {
  Error cause = Error::New("boom");
  Error wrapped = DoNotUseErrorWrapper(cause);
  EXPECT_EQ(wrapped.Message(), "The database migration has failed; do not use the target database: boom");
  EXPECT_TRUE(wrapped.Is(cause));
}

}  // namespace
}  // namespace qv::migration::command
