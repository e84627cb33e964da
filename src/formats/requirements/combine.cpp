#include "formats/requirements/combine.h"

#include <set>

#include "foundation/io/read_file.h"
#include "foundation/path/abs.h"
#include "foundation/path/host_path.h"
#include "foundation/text/strings.h"

namespace qv::requirements {
namespace {

class Combiner {
 public:
  Combiner(const sync::Context& ctx, std::string base) : ctx_(ctx), base_(std::move(base)) {}

  Error Read(const std::string& name) {
    std::string file = path::HostJoin(base_, name);
    if (!visited_.insert(file).second) return Error::New("cannot use the same requirements file multiple times");
    // Read whole, so that neither a long line nor a failing read can leave a silently shortened list.
    Result<std::string> content = io::ReadInputFile(ctx_, file);
    if (!content) return content.error();
    // Windows editors start a file with a byte-order mark, which would hide a first "-r" line.
    for (std::string_view line : Lines(text::TrimPrefix(*content, text::kByteOrderMark))) {
      std::string_view trimmed = text::TrimSpace(line);
      if (trimmed.starts_with("-r ")) {
        out_ += "# ";
        out_ += line;
        out_ += '\n';
        if (Error err = Read(std::string(trimmed.substr(3)))) return err;
        continue;
      }
      out_ += line;
      out_ += '\n';
    }
    return Error();
  }

  std::string Text() && { return std::move(out_); }

 private:
  // The lines of content without their line ends ("\n", and a "\r" before it); a last line without
  // a line feed counts, an empty tail after the last line feed does not.
  static std::vector<std::string_view> Lines(std::string_view content) {
    std::vector<std::string_view> lines;
    while (!content.empty()) {
      size_t nl = content.find('\n');
      std::string_view line = content.substr(0, nl);
      content = nl == std::string_view::npos ? std::string_view() : content.substr(nl + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      lines.push_back(line);
    }
    return lines;
  }

  const sync::Context& ctx_;
  std::string base_;
  std::set<std::string> visited_;
  std::string out_;
};

}  // namespace

Result<std::string> Combine(const sync::Context& ctx, const std::string& p) {
  Result<std::string> abs = path::Abs(p);
  if (!abs) return abs.error();
  // The system's own form: on Windows the absolute path comes back with "\" between its names.
  Combiner combiner(ctx, path::HostDir(*abs));
  if (Error err = combiner.Read(path::HostBase(*abs))) return err;
  return std::move(combiner).Text();
}

}  // namespace qv::requirements
