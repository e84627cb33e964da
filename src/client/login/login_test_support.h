// Test doubles of the login's external programs: a command factory that records every program it
// is asked for and answers from a table instead of running anything.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/login/seams.h"

namespace qv::login::testing {

struct RecordedCommand {
  std::string program;
  std::vector<std::string> args;
  bool started = false;  // Start was called (Output otherwise)
};

// Records the external programs a login starts and answers them from scripted outputs.
class CommandRecorder {
 public:
  std::vector<RecordedCommand> seen;
  std::map<std::string, std::string> outputs;  // by program; absent: it cannot be run
  std::map<std::string, Error> start_errors;   // by program; absent: it starts

  auto Factory() {
    return [this](std::string program, std::vector<std::string> args) -> std::unique_ptr<commandExecutor> {
      return std::make_unique<Fake>(this, std::move(program), std::move(args));
    };
  }

 private:
  // One scripted program: its output or start error comes from the recorder, which also logs the call.
  class Fake final : public commandExecutor {
   public:
    Fake(CommandRecorder* r, std::string program, std::vector<std::string> args)
        : r_(r), program_(std::move(program)), args_(std::move(args)) {}
    Result<std::string> Output() override {
      r_->seen.push_back({program_, args_, false});
      auto it = r_->outputs.find(program_);
      if (it == r_->outputs.end()) return Error::New("exec: \"" + program_ + "\": executable file not found");
      return it->second;
    }
    Error Start() override {
      r_->seen.push_back({program_, args_, true});
      auto it = r_->start_errors.find(program_);
      return it == r_->start_errors.end() ? Error() : it->second;
    }

   private:
    CommandRecorder* r_;
    std::string program_;
    std::vector<std::string> args_;
  };
};

}  // namespace qv::login::testing
