// The standard streams as bytes. Windows opens them in text mode, where a line feed written becomes
// CR LF and a read stops at a control-Z; our output and input are byte formats, so a program puts them
// in binary mode before it reads or writes anything. Nothing to do on POSIX.
#pragma once

namespace qv::platform {

// The descriptors of the standard streams, the same numbers on both systems.
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

void UseBinaryStandardStreams();

// Opens the null device on each of the standard descriptors 0, 1 and 2 that is closed, so that no
// descriptor the program opens later takes a standard one's number: a closed standard input would
// otherwise be whatever the program opened first (its signal descriptor, a file, a socket), which a read
// of standard input would wait on, and output to a closed standard output or error would be written
// into it. A program calls it first, before anything opens a descriptor.
void OpenClosedStandardDescriptors();

}  // namespace qv::platform
