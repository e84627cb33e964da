#include "client/login/browser.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

namespace qv::login {
namespace {

TEST(ProcessCommand, ChildDoesNotInheritBlockedSignals) {
  sigset_t block, saved;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &saved), 0);
  Result<std::string> out = NewProcessCommand("grep", {"SigBlk", "/proc/self/status"})->Output();
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(*out, "SigBlk:\t0000000000000000\n");
}

}  // namespace
}  // namespace qv::login
