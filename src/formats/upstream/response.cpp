#include "formats/upstream/response.h"

#include "foundation/text/case.h"

namespace qv::upstream {

std::optional<std::string> Header::Get(std::string_view name) const {
  for (const auto& f : fields_)
    if (text::EqualFoldAscii(f.name, name)) return f.value;
  return std::nullopt;
}

}  // namespace qv::upstream
