// Setting one key from the text of the configuration file or of an environment variable, with
// the conversion rules and failure texts that users see for booleans, integers and numbers.
#pragma once

#include <string_view>

#include "config/key_table.h"
#include "foundation/errors.h"

namespace qv::config {

// A file value: lists get the text as one more item; types with a text form of their own read it
// with that form.
Error SetKeyFromFileText(const KeyRow& key, void* record, std::string_view text);

// An environment variable's text (valFromEnvVar): booleans ignore blanks, lists are split at ","
// and their items appended; a failure is returned with nothing set.
Error SetKeyFromEnvText(const KeyRow& key, void* record, std::string_view text);

// The two number conversions, exposed for their tables of failure texts. type is the name the
// messages show ("int", "uint32", "float64").
Result<int64_t> ParseConfigInt(std::string_view text, std::string_view type, int64_t min, int64_t max);
Result<double> ParseConfigFloat(std::string_view text);
// "true", "yes", "on", "1" and their opposites in any case; else "failed to parse bool `text`".
Result<bool> ParseConfigBool(std::string_view text);

}  // namespace qv::config
