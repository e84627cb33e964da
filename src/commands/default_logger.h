// The logger quvo installs before anything else: human TEXT lines on standard output from level
// ERROR, each starting with its own date and time.
#pragma once

namespace qv::commands {

void InstallDefaultLogger();

}  // namespace qv::commands
