// Options of a command: one record per option, bound to a variable the program owns, with its
// one-letter form, usage text, default, and whether the command line gave it.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/errors.h"

namespace qv::cli {

enum class FlagType { kBool, kInt, kInt64, kUint64, kFloat64, kString, kStringList };

// One option, bound to the variable that receives its value; the command line parses into it.
class Flag {
 public:
  using Target = std::variant<bool*, int64_t*, uint64_t*, double*, std::string*, std::vector<std::string>*>;

  Flag(std::string name, char shorthand, std::string usage, Target target);

  const std::string& name() const { return name_; }
  char shorthand() const { return shorthand_; }  // 0 when there is none
  const std::string& usage() const;
  // Makes the usage text only when help or a completion script first asks for it, for texts whose
  // making costs work that a plain run of the command should not pay.
  void SetUsageSource(std::function<std::string()> make) { usage_source_ = std::move(make); }
  FlagType type() const { return type_; }
  // The default as text, as help shows it ("" for an empty text, "[]" for an empty list).
  const std::string& default_text() const { return default_text_; }
  // True once the command line has given the option.
  bool changed() const { return changed_; }

  bool hidden = false;      // left out of help and completion, still accepted
  std::string deprecated;   // non-empty: hidden, and using it prints this note on standard error
  bool required = false;    // the run refuses the command when the option was not given
  const Flag* required_alternative = nullptr;  // given instead, it satisfies required

  // Stores the value text in the variable. A list splits the text like one CSV line; the first
  // occurrence replaces the default and later ones append.
  Error Set(std::string_view text);
  // The word help shows after the option ("string", "int", "strings", ...); empty for a switch.
  std::string TypeName() const;
  // Whether the default is worth showing in help (not false, 0, "" or an empty list).
  bool HasNonZeroDefault() const;

 private:
  friend class FlagSet;
  void CaptureDefault();

  std::string name_;
  char shorthand_;
  mutable std::string usage_;
  mutable std::function<std::string()> usage_source_;
  Target target_;
  FlagType type_;
  std::string default_text_;
  bool changed_ = false;
};

// The options one command declares, in declaration order.
class FlagSet {
 public:
  Flag& Bool(bool* var, std::string name, char shorthand, bool def, std::string usage);
  // "int" options are 64-bit, as the platform's int is; Int64 differs only in the word help shows.
  Flag& Int(int64_t* var, std::string name, char shorthand, int64_t def, std::string usage);
  Flag& Int64(int64_t* var, std::string name, char shorthand, int64_t def, std::string usage);
  Flag& Uint64(uint64_t* var, std::string name, char shorthand, uint64_t def, std::string usage);
  Flag& Float64(double* var, std::string name, char shorthand, double def, std::string usage);
  Flag& String(std::string* var, std::string name, char shorthand, std::string def, std::string usage);
  Flag& StringList(std::vector<std::string>* var, std::string name, char shorthand, std::vector<std::string> def,
                   std::string usage);

  Flag* Lookup(std::string_view name) const;
  Flag* LookupShort(char shorthand) const;
  const std::vector<std::unique_ptr<Flag>>& flags() const { return flags_; }
  bool empty() const { return flags_.empty(); }

 private:
  Flag& Add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Reads the options in args GNU style against flags (the options in force for one command) and
// returns the positional arguments in order. Deprecation notes go to err_out.
Result<std::vector<std::string>> ParseFlags(const std::vector<Flag*>& flags, const std::vector<std::string>& args,
                                            std::ostream& err_out);

// Reads the option word args[i] (which starts with "-" and is not "--") as ParseFlags reads it, calling
// use for every option it names with that option's value text. Returns the index of the last word the
// option took (i, or i + 1 when the value is the next word).
using OptionUse = std::function<Error(Flag& flag, std::string_view value)>;
Result<size_t> ReadOptionWord(const std::vector<Flag*>& flags, const std::vector<std::string>& args, size_t i,
                              const OptionUse& use);

}  // namespace qv::cli
