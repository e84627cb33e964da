/*
 * Derives the server's socket, process-id and mode file paths from the current directory settings
 * on each call, caching nothing.
 */
#include "config/sections.h"

#include "foundation/path/path.h"


namespace qv::config {

std::string ServerConfig::GetSockFilePath() const { return path::Clean(SockFileDir) + "/dravik.sock"; }

std::string ServerConfig::GetPIDFilePath() const { return path::Clean(PIDFileDir) + "/dravik.pid"; }

std::string ServerConfig::ServiceModePath() const { return path::Join({DataDir, "dravik-mode"}); }

}  // namespace qv::config
