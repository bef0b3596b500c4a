#include "services/notification_options.h"

#include <unordered_map>

#include "base/url.h"

namespace kelvora::base::json {

namespace {

constexpr std::string_view kDateExpecting = "an ISO 8601-formatted `OffsetDateTime`";

// Members of the array form that may be left off the end: those the options table
// gives a value when absent. The others make a short array an error.
constexpr std::array<bool, 20> kHasDefault = {
    true,   // id
    false,  // channelId
    true,   // title: the product name
    true,   // body: the empty string
    false,  // schedule
    false,  // largeBody
    false,  // summary
    false,  // actionTypeId
    false,  // group
    true,   // groupSummary
    false,  // sound
    true,   // inboxLines
    false,  // icon
    false,  // largeIcon
    false,  // iconColor
    true,   // attachments
    true,   // extra
    true,   // ongoing
    true,   // autoCancel
    true,   // silent
};

// The page's JSON.parse keeps the later of two equal keys, and so does this reading:
// every object in `value`, at any depth, keeps one entry per key, in the place of the
// first one. Linear in the size of the value, whatever a page sends.
Value without_repeated_keys(const Value& value) {
  if (value.is_array()) {
    Value out = Value::array();
    out.as_array().reserve(value.as_array().size());
    for (const Value& item : value.as_array())
      out.as_array().push_back(without_repeated_keys(item));
    out.set_end(value.end());
    return out;
  }
  if (!value.is_object()) return value;
  Value out = Value::object();
  Object& members = out.as_object();
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(value.as_object().size());
  for (const Member& member : value.as_object()) {
    auto [it, added] = index.try_emplace(member.key, members.size());
    if (added) {
      members.push_back(Member{member.key, without_repeated_keys(member.value)});
    } else {
      members[it->second].value = without_repeated_keys(member.value);
    }
  }
  out.set_end(value.end());
  return out;
}

Decoded<services::NotificationData> decode_sequence(const Value& value) {
  using Data = services::NotificationData;
  const auto& fields = Record<Data>::kFields;
  constexpr std::size_t kCount = std::tuple_size_v<std::decay_t<decltype(fields)>>;
  static_assert(kCount == kHasDefault.size());
  const Array& items = value.as_array();
  Data out{};
  std::optional<DecodeError> failed;
  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (failed) return;
          if (i >= items.size()) {
            if (!kHasDefault[i]) {
              failed = invalid_length(i, services::kNotificationDataExpecting, value.end()).error();
            }
          } else if (auto ok = detail::decode_field(fd, fd.name, items[i], out); !ok) {
            failed = std::move(ok.error());
          }
          ++i;
        };
        (one(f), ...);
      },
      fields);
  if (failed) return std::unexpected(std::move(*failed));
  if (items.size() > kCount) {
    return invalid_length(items.size(), "fewer elements in array", value.end());
  }
  return out;
}

}  // namespace

Decoded<void> Record<services::Attachment>::check(const services::Attachment& attachment,
                                                  const Value& object) {
  auto url = Url::parse(attachment.url);
  if (url) return {};
  const Member* member = field_member<services::Attachment>(object, "url");
  return invalid_value(member != nullptr ? member->value : Value(attachment.url),
                       "an absolute URL (" + url.error().message + ")");
}

Decoded<OffsetDateTime> Decoder<OffsetDateTime>::decode(const Value& value) {
  if (!value.is_string()) return invalid_type(value, kDateExpecting);
  auto parsed = parse_offset_date_time(value.as_string());
  if (!parsed) return invalid_value(value, kDateExpecting);
  return *parsed;
}

Decoded<services::EveryKind> Decoder<services::EveryKind>::decode(const Value& value) {
  using services::EveryKind;
  static constexpr std::array<std::pair<std::string_view, EveryKind>, 8> kNames = {{
      {"year", EveryKind::kYear},
      {"month", EveryKind::kMonth},
      {"twoweeks", EveryKind::kTwoWeeks},
      {"week", EveryKind::kWeek},
      {"day", EveryKind::kDay},
      {"hour", EveryKind::kHour},
      {"minute", EveryKind::kMinute},
      {"second", EveryKind::kSecond},
  }};
  if (!value.is_string()) return invalid_type(value, "a string");
  for (const auto& [name, kind] : kNames) {
    if (value.as_string() == name) return kind;
  }
  return std::unexpected(
      DecodeError{"unknown every kind '" + value.as_string() + "'", value.end()});
}

Decoded<services::Schedule> Decoder<services::Schedule>::decode(const Value& value) {
  using Forms = decltype(services::Schedule::form);
  // A bare form name has no members to read: every form needs its object.
  if (value.is_string()) {
    for (std::string_view name : Union<Forms>::kVariants) {
      if (value.as_string() == name) {
        return std::unexpected(
            DecodeError{"invalid type: unit variant, expected struct variant", value.end()});
      }
    }
  }
  auto form = KELVORA_TRY(Decoder<Forms>::decode(value));
  return services::Schedule{form};
}

Decoded<services::NotificationData> Decoder<services::NotificationData>::decode(
    const Value& value) {
  if (value.is_array()) return decode_sequence(without_repeated_keys(value));
  if (!value.is_object()) return invalid_type(value, services::kNotificationDataExpecting);
  return detail::decode_record_object<services::NotificationData>(without_repeated_keys(value));
}

}  // namespace kelvora::base::json
