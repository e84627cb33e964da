// The standard streams as bytes. Windows opens them in text mode, where a line feed written becomes
// CR LF and a read stops at a control-Z; our output and input are byte formats, so a program puts them
// in binary mode before it reads or writes anything. Nothing to do on POSIX.
#pragma once

namespace qv::platform {

void UseBinaryStandardStreams();

}  // namespace qv::platform
