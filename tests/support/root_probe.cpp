// Test helper: prints the installation root it finds, then the resolved form of each argument,
// one per line. Tests copy it into a scratch installation and run it.
#include <cstdio>

#include "foundation/project/installation_root.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  qv::platform::UseBinaryStandardStreams();  // lines end in "\n" on every system
  qv::project::InitInstallationRoot();
  std::printf("%s\n", qv::project::InstallationRoot().c_str());
  for (int i = 1; i < argc; i++) std::printf("%s\n", qv::project::Path(argv[i]).c_str());
  return 0;
}
