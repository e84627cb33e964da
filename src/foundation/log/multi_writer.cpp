#include "foundation/log/multi_writer.h"

namespace qv::log {

Error MultiWriter::Write(std::string_view data) {
  for (const auto& w : writers_) {
    if (Error err = w->Write(data)) return err;
  }
  return Error();
}

}  // namespace qv::log
