// The bootstrap commands, which get a fresh server its first API token: bootstrap keys makes the RSA key
// pair whose public half the server is configured with, bootstrap token signs a time-stamped message with
// the private key and exchanges it at the server for a token, and bootstrap signature prints the signed
// message encoded for the server's bootstrap page.
#pragma once

#include <string>
#include <string_view>

#include "foundation/bootstrap/signature.h"

namespace qv::commands {

// home/.jqd/keys, where the key pair lives unless --destination says otherwise.
std::string KeysFolder(const std::string& home);

// The value of the server's Bootstrap.PublicKey setting: base64 of the whole public PEM text.
std::string EncodedPublicKey(std::string_view public_pem);

// base64 of "base64(signature):message", as the bootstrap page takes it.
std::string EncodedSignature(const bootstrap::SignatureDetails& sig);

}  // namespace qv::commands
