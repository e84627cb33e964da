/*
 * Checks the bootstrap page's encoding by undoing it: outer base64, split at the first colon,
 * inner base64.
 */
#include "commands/bootstrap_commands.h"

#include <gtest/gtest.h>

#include "foundation/text/base64.h"

namespace qv::commands {
namespace {

TEST(EncodedSignature, DecodesTwiceToSignatureColonMessage) {
  bootstrap::SignatureDetails sig;
  sig.Message = "Brenn Vantor | 1700000000";
  // The length 4 is needed because the first byte is zero, where a plain C string would end.
  sig.Signature = std::string("\x00\xff:\x10", 4);  // bytes that are neither text nor free of the separator
  Result<std::string> outer = text::kStdEncoding.Decode(EncodedSignature(sig));
  ASSERT_TRUE(outer) << outer.error().Message();
  EXPECT_EQ(*outer, "AP86EA==:Brenn Vantor | 1700000000");
  const size_t colon = outer->find(':');
  EXPECT_EQ(text::kStdEncoding.Decode(outer->substr(0, colon)).value(), sig.Signature);
}

}  // namespace
}  // namespace qv::commands
