#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace kelvora::base {

// A media type (MIME type) as the WHATWG MIME Sniffing Standard parses and
// serialises it. Type, subtype and parameter names are ASCII lower case; parameter
// values keep their case. Text is UTF-8.
struct MediaType {
  struct Parameter {
    std::string name;
    std::string value;
    friend bool operator==(const Parameter&, const Parameter&) = default;
  };

  std::string type;
  std::string subtype;
  std::vector<Parameter> parameters;  // in order of appearance, names unique

  // "type/subtype", what callers compare against (e.g. "application/json").
  std::string essence() const { return type + '/' + subtype; }
  // The value of parameter `name` (lower case), or null when absent.
  const std::string* parameter(std::string_view name) const noexcept;

  friend bool operator==(const MediaType&, const MediaType&) = default;
};

// "Parse a MIME type". Fails on what the standard rejects and on invalid UTF-8.
Result<MediaType> parse_media_type(std::string_view text);

// "Serialize a MIME type": values that are empty or not tokens are quoted.
std::string serialize_media_type(const MediaType& media_type);

}  // namespace kelvora::base
