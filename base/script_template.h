#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace kelvora::base {

// `JSON.parse('<J>')` for the JSON text J of `value`, with a backslash put before every
// backslash and single quote of J so that the quoted literal carries J unchanged.
std::string json_parse_expression(const json::Value& value);
// The same for a JSON text that is already written.
std::string json_parse_expression(std::string_view json_text);

// Renders page script templates. A value marker `__TEMPLATE_<name>__` becomes the
// JSON.parse expression of its value; a raw marker `__RAW_<name>__` becomes its text
// unchanged. Every occurrence is replaced in one pass over the template, so inserted
// text is never scanned for markers again. Markers without a given replacement stay.
class ScriptTemplate {
 public:
  // Giving the same name again replaces the earlier replacement.
  ScriptTemplate& value(std::string_view name, const json::Value& value);
  ScriptTemplate& raw(std::string_view name, std::string text);

  std::string render(std::string_view script) const;

 private:
  struct Replacement {
    std::string marker;
    std::string text;
  };
  void set(std::string marker, std::string text);

  std::vector<Replacement> replacements_;
};

}  // namespace kelvora::base
