/*
 * Checks the POSIX path from a blocked signal, through registration, to its delivery by Next.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/signal_source.h"

namespace qv::platform {
namespace {

TEST(PlatformSignals, ABlockedSignalArrivesThroughTheSource) {
  // Blocked before the kill, as the default action of SIGUSR2 would end the test process.
  BlockSignals({SIGUSR2});
  ASSERT_FALSE(SignalSource::Add(SIGUSR2));
  ASSERT_EQ(::kill(::getpid(), SIGUSR2), 0);
  EXPECT_EQ(SignalSource::Next(), SIGUSR2);
}

}  // namespace
}  // namespace qv::platform
