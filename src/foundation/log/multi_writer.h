// One destination that hands every write to several writers in turn, so a logger can send each line
// to the terminal and to files at once.
#pragma once

#include <memory>
#include <vector>

#include "foundation/log/writer.h"

namespace qv::log {

// Writes to each writer in order; a failed write stops the writes to the writers after it and is
// returned. Not synchronised: handlers write each line under their own lock.
class MultiWriter : public Writer {
 public:
  explicit MultiWriter(std::vector<std::shared_ptr<Writer>> writers) : writers_(std::move(writers)) {}
  Error Write(std::string_view data) override;

 private:
  std::vector<std::shared_ptr<Writer>> writers_;
};

}  // namespace qv::log
