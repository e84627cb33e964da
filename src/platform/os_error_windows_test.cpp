/*
 * Checks that ErrorCodeText words three Winsock codes, refused, timed out and reset, as Linux
 * words the matching errno values.
 */
#include <gtest/gtest.h>
#include <winsock2.h>

#include "errors/os_error.h"

namespace qv::platform {
namespace {

TEST(PlatformErrors, SocketCodesReadAsTheirPosixCounterparts) {
  EXPECT_EQ(ErrorCodeText(WSAECONNREFUSED), "Connection refused");
  EXPECT_EQ(ErrorCodeText(WSAETIMEDOUT), "Connection timed out");
  EXPECT_EQ(ErrorCodeText(WSAECONNRESET), "Connection reset by peer");
}

}  // namespace
}  // namespace qv::platform
