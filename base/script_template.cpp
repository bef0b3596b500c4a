/*
 * Fills markers in a script with JSON values or raw text. Setters store marker and text pairs and
 * can be chained; rendering then replaces all of them in one pass and leaves the stored pairs
 * unchanged.
 */
#include "base/script_template.h"

#include <algorithm>
#include <utility>

namespace kelvora::base {

std::string json_parse_expression(const json::Value& value) {
  return json_parse_expression(std::string_view(json::write(value)));
}

std::string json_parse_expression(std::string_view text) {
  std::string out = "JSON.parse('";
  out.reserve(text.size() + 16);
  for (const char c : text) {
    // The script's string literal removes one level of backslashes before JSON.parse sees the
    // text, so \n in the JSON is written as \\n here.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += "')";
  return out;
}

ScriptTemplate& ScriptTemplate::value(std::string_view name, const json::Value& value) {
  set("__TEMPLATE_" + std::string(name) + "__", json_parse_expression(value));
  return *this;
}

ScriptTemplate& ScriptTemplate::raw(std::string_view name, std::string text) {
  set("__RAW_" + std::string(name) + "__", std::move(text));
  return *this;
}

void ScriptTemplate::set(std::string marker, std::string text) {
  const auto same = std::ranges::find(replacements_, marker, &Replacement::marker);
  if (same != replacements_.end()) {
    // A repeated name replaces the text in place; the marker's length is the same, so the order
    // still holds.
    same->text = std::move(text);
    return;
  }
  replacements_.push_back({std::move(marker), std::move(text)});
  // Longest first, so that a marker whose name extends another's wins at one position.
  std::ranges::stable_sort(replacements_, std::ranges::greater{},
                           [](const Replacement& r) { return r.marker.size(); });
}

std::string ScriptTemplate::render(std::string_view script) const {
  std::string out;
  out.reserve(script.size());
  std::size_t copied = 0;
  std::size_t at = script.find("__");
  while (at != std::string_view::npos) {
    const auto hit = std::ranges::find_if(replacements_, [&](const Replacement& r) {
      return script.substr(at).starts_with(r.marker);
    });
    if (hit == replacements_.end()) {
      // Moves by one character, not two, so that in "___RAW_x__" the marker starting at the second
      // underscore is found. Unknown markers stay in the output.
      at = script.find("__", at + 1);
      continue;
    }
    out.append(script, copied, at - copied);
    out += hit->text;
    copied = at + hit->marker.size();
    // The search goes on in the script, behind the marker, so inserted text that looks like a
    // marker is not replaced.
    at = script.find("__", copied);
  }
  out.append(script, copied);
  return out;
}

}  // namespace kelvora::base
