#include "foundation/json/codec.h"

#include <fmt/format.h>

namespace qv::json {
namespace {

Error MakeTypeError(UnmarshalTypeError detail) {
  std::string msg =
      detail.record.empty()
          ? fmt::format("json: cannot unmarshal {} into Go value of type {}", detail.value, detail.type)
          : fmt::format("json: cannot unmarshal {} into Go struct field {}.{} of type {}", detail.value, detail.record,
                        detail.field, detail.type);
  return Error::WithDetail(std::move(msg), std::make_shared<UnmarshalTypeError>(std::move(detail)));
}

}  // namespace

Error TypeError(std::string value, std::string type) {
  return MakeTypeError(UnmarshalTypeError(std::move(value), std::move(type)));
}

bool IsTypeError(const Error& err) { return dynamic_cast<const UnmarshalTypeError*>(err.Detail()) != nullptr; }

Error AddFieldContext(const Error& err, std::string_view record, std::string_view key) {
  auto* d = dynamic_cast<const UnmarshalTypeError*>(err.Detail());
  if (!d) return err;
  UnmarshalTypeError next = *d;
  // The innermost record names the struct; the path grows from the outside in.
  if (next.record.empty()) {
    next.record = std::string(record);
    next.field = std::string(key);
  } else {
    next.field = std::string(key) + "." + next.field;
  }
  return MakeTypeError(std::move(next));
}

}  // namespace qv::json
