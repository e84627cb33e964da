#include "client/login/browser.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <thread>

#include "platform/signal_source.h"

namespace qv::login {
namespace {

TEST(ProcessCommand, ChildDoesNotInheritBlockedSignals) {
  // Started from a thread of its own, whose blocked signals end with it: the child is started with
  // that thread's mask.
  std::optional<Result<std::string>> out;
  std::thread([&out] {
    platform::BlockSignals({SIGINT, SIGTERM});
    out = NewProcessCommand("grep", {"SigBlk", "/proc/self/status"})->Output();
  }).join();
  ASSERT_TRUE(*out) << out->error().Message();
  EXPECT_EQ(**out, "SigBlk:\t0000000000000000\n");
}

}  // namespace
}  // namespace qv::login
