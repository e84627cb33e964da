#include "foundation/cli/flag.h"

#include <ostream>

#include "foundation/cli/strconv.h"
#include "foundation/csv/reader.h"
#include "foundation/text/number.h"
#include "foundation/text/strings.h"

namespace qv::cli {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string ListText(const std::vector<std::string>& v) { return "[" + text::Join(v, ",") + "]"; }

}  // namespace

Flag::Flag(std::string name, char shorthand, std::string usage, Target target)
    : name_(std::move(name)), shorthand_(shorthand), usage_(std::move(usage)), target_(target) {
  type_ = std::visit(Overloaded{[](bool*) { return FlagType::kBool; },
                                [](int64_t*) { return FlagType::kInt64; }, [](uint64_t*) { return FlagType::kUint64; },
                                [](double*) { return FlagType::kFloat64; },
                                [](std::string*) { return FlagType::kString; },
                                [](std::vector<std::string>*) { return FlagType::kStringList; }},
                     target_);
}

const std::string& Flag::usage() const {
  if (usage_source_) {
    usage_ = usage_source_();
    usage_source_ = nullptr;
  }
  return usage_;
}

void Flag::CaptureDefault() {
  default_text_ = std::visit(
      Overloaded{[](bool* p) { return std::string(*p ? "true" : "false"); },
                 [](int64_t* p) { return std::to_string(*p); },
                 [](uint64_t* p) { return std::to_string(*p); }, [](double* p) { return text::FormatFloatV(*p); },
                 [](std::string* p) { return *p; }, [](std::vector<std::string>* p) { return ListText(*p); }},
      target_);
}

bool Flag::HasNonZeroDefault() const {
  switch (type_) {
    case FlagType::kBool: return default_text_ != "false";
    case FlagType::kString: return !default_text_.empty();
    case FlagType::kStringList: return default_text_ != "[]";
    default: return default_text_ != "0";
  }
}

std::string Flag::TypeName() const {
  switch (type_) {
    case FlagType::kBool: return "";
    case FlagType::kInt: return "int";
    case FlagType::kInt64: return "int64";
    case FlagType::kUint64: return "uint64";
    case FlagType::kFloat64: return "float64";
    case FlagType::kString: return "string";
    case FlagType::kStringList: return "strings";
  }
  return "";
}

Error Flag::Set(std::string_view text) {
  Error err = std::visit(
      Overloaded{[&](bool* p) -> Error {
                   auto v = ParseBool(text);
                   if (!v) return v.error();
                   *p = *v;
                   return {};
                 },
                 [&](int64_t* p) -> Error {
                   auto v = ParseInt64(text);
                   if (!v) return v.error();
                   *p = *v;
                   return {};
                 },
                 [&](uint64_t* p) -> Error {
                   auto v = ParseUint64(text);
                   if (!v) return v.error();
                   *p = *v;
                   return {};
                 },
                 [&](double* p) -> Error {
                   auto v = ParseFloat64(text);
                   if (!v) return v.error();
                   *p = *v;
                   return {};
                 },
                 [&](std::string* p) -> Error {
                   *p = std::string(text);
                   return {};
                 },
                 [&](std::vector<std::string>* p) -> Error {
                   auto v = csv::SplitLine(text);
                   if (!v) return v.error();
                   if (!changed_) p->clear();
                   p->insert(p->end(), v->begin(), v->end());
                   return {};
                 }},
      target_);
  if (err) {
    std::string label = shorthand_ ? fmt::format("-{}, --{}", shorthand_, name_) : "--" + name_;
    return WrapMessage(err, fmt::format("invalid argument \"{}\" for \"{}\" flag: {}", text, label, err.Message()));
  }
  changed_ = true;
  return {};
}

Flag& FlagSet::Add(std::unique_ptr<Flag> flag) {
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

#define QV_DEFINE_FLAG(Method, T)                                                                        \
  Flag& FlagSet::Method(T* var, std::string name, char shorthand, T def, std::string usage) {           \
    *var = std::move(def);                                                                              \
    auto& f = Add(std::make_unique<Flag>(std::move(name), shorthand, std::move(usage), Flag::Target(var))); \
    f.CaptureDefault();                                                                                 \
    return f;                                                                                           \
  }
QV_DEFINE_FLAG(Bool, bool)
QV_DEFINE_FLAG(Int64, int64_t)
QV_DEFINE_FLAG(Uint64, uint64_t)
QV_DEFINE_FLAG(Float64, double)
QV_DEFINE_FLAG(String, std::string)
Flag& FlagSet::StringList(std::vector<std::string>* var, std::string name, char shorthand,
                          std::vector<std::string> def, std::string usage) {
  *var = std::move(def);
  auto& f = Add(std::make_unique<Flag>(std::move(name), shorthand, std::move(usage), Flag::Target(var)));
  f.CaptureDefault();
  return f;
}
#undef QV_DEFINE_FLAG

Flag& FlagSet::Int(int64_t* var, std::string name, char shorthand, int64_t def, std::string usage) {
  Flag& f = Int64(var, std::move(name), shorthand, def, std::move(usage));
  f.type_ = FlagType::kInt;
  return f;
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_)
    if (f->name() == name) return f.get();
  return nullptr;
}

Flag* FlagSet::LookupShort(char shorthand) const {
  if (!shorthand) return nullptr;
  for (const auto& f : flags_)
    if (f->shorthand() == shorthand) return f.get();
  return nullptr;
}

namespace {

Flag* FindLong(const std::vector<Flag*>& flags, std::string_view name) {
  for (Flag* f : flags)
    if (f->name() == name) return f;
  return nullptr;
}

Flag* FindShort(const std::vector<Flag*>& flags, char c) {
  for (Flag* f : flags)
    if (f->shorthand() == c) return f;
  return nullptr;
}

Error SetFlag(Flag& f, std::string_view value, std::ostream& err_out) {
  if (Error err = f.Set(value)) return err;
  if (!f.deprecated.empty()) err_out << "Flag --" << f.name() << " has been deprecated, " << f.deprecated << "\n";
  return {};
}

}  // namespace

// The whole character that starts at text[0], for messages: a lead byte alone would print as a stray byte.
std::string_view FirstCharacter(std::string_view text) {
  unsigned char c = static_cast<unsigned char>(text[0]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 1;
  size_t len = 1;
  while (len < n && len < text.size() && (static_cast<unsigned char>(text[len]) & 0xc0) == 0x80) ++len;
  return text.substr(0, len);
}

Result<size_t> ReadOptionWord(const std::vector<Flag*>& flags, const std::vector<std::string>& args, size_t i,
                              const OptionUse& use) {
  const std::string& a = args[i];
  if (a[1] == '-') {
    std::string_view body = std::string_view(a).substr(2);
    if (body.empty() || body[0] == '-' || body[0] == '=') return Errorf("bad flag syntax: {}", a);
    size_t eq = body.find('=');
    std::string_view name = body.substr(0, eq);
    Flag* f = FindLong(flags, name);
    if (!f) return Errorf("unknown flag: --{}", name);
    if (eq != std::string_view::npos) {
      if (Error err = use(*f, body.substr(eq + 1))) return err;
    } else if (f->type() == FlagType::kBool) {
      if (Error err = use(*f, "true")) return err;
    } else if (i + 1 < args.size()) {
      // The next word is the value whatever it looks like, even "-x" or "--".
      if (Error err = use(*f, args[++i])) return err;
    } else {
      return Errorf("flag needs an argument: --{}", name);
    }
    return i;
  }
  // One or more one-letter options: "-abc", "-ovalue", "-o value", "-o=value", "-b=false".
  std::string_view rest = std::string_view(a).substr(1);
  while (!rest.empty()) {
    char c = rest[0];
    Flag* f = FindShort(flags, c);
    if (!f) return Errorf("unknown shorthand flag: '{}' in {}", FirstCharacter(rest), a);
    std::string_view value;
    bool has_value = false;
    if (rest.size() > 2 && rest[1] == '=') {
      value = rest.substr(2);
      has_value = true;
      rest = {};
    } else if (f->type() == FlagType::kBool) {
      value = "true";
      has_value = true;
      rest.remove_prefix(1);
    } else if (rest.size() > 1) {
      value = rest.substr(1);
      has_value = true;
      rest = {};
    } else if (i + 1 < args.size()) {
      value = args[++i];
      has_value = true;
      rest = {};
    }
    if (!has_value) return Errorf("flag needs an argument: '{}' in {}", c, a);
    if (Error err = use(*f, value)) return err;
  }
  return i;
}

Result<std::vector<std::string>> ParseFlags(const std::vector<Flag*>& flags, const std::vector<std::string>& args,
                                            std::ostream& err_out) {
  std::vector<std::string> positional;
  auto set = [&](Flag& f, std::string_view value) { return SetFlag(f, value, err_out); };
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    Result<size_t> last = ReadOptionWord(flags, args, i, set);
    if (!last) return last.error();
    i = *last;
  }
  return positional;
}

}  // namespace qv::cli
