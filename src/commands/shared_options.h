// The option variables that commands of several files bind, one per meaning: the source commands and
// the repository commands name a repository, an existing entity to edit, and "do not fail when it
// exists already" alike. Only one command runs per process, so the sharing never shows.
#pragma once

#include <string>

namespace qv::commands {

struct SharedOptions {
  // --repo of the listings, subscriptions, info and ashes; also --name of create repo.
  std::string repo;
  // --name and --new-name of edit source and edit repo.
  std::string edit_name, edit_new_name;
  // --succeed-on-existing of create source, create repo and subscribe.
  bool succeed_on_existing = false;
};

inline SharedOptions& Shared() {
  static SharedOptions o;
  return o;
}

}  // namespace qv::commands
