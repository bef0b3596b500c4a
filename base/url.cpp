/*
 * Turns URL text into one normalised string plus the offsets of its parts, and reads those parts
 * back. The input is trimmed and repaired first; a state machine then walks it by bytes and runs,
 * filling separate fields for each component and taking what a relative reference lacks from the
 * base URL. Host text goes through parse_host_to. Once the input is used up, the fields are joined
 * and the offsets recorded as the string grows, so accessors and origin functions only slice the
 * result. The builder holds a view and a pointer, so the cleaned input and the base must outlive
 * its run.
 */
#include "base/url.h"

#include <array>
#include <cstddef>
#include <string>

#include "base/ascii.h"
#include "base/percent.h"
#include "base/utf8.h"

namespace kelvora::base {
namespace {

// Lies outside 0 to 255, so the end of input cannot be confused with a byte, not even with a NUL
// inside the text.
constexpr int kEof = -1;

// A state says how the next byte is to be read. Some states consume nothing: they pick a successor
// and step back so that it reads the same byte.
enum class State : std::uint8_t {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_alpha(int c) noexcept { return ascii::is_alpha(c); }
bool is_digit(int c) noexcept { return ascii::is_digit(c); }
char to_lower(int c) noexcept { return static_cast<char>(ascii::to_lower(c)); }

// Lowers `a` only, so `b` must already be in lower case: iequals("%2E", "%2e") holds, but not with
// the arguments swapped.
bool iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// Encoded dots count as dots, so "/a/%2E%2e/b" shortens to "/b" just as "/a/../b" does.
bool is_single_dot(std::string_view s) noexcept { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) noexcept {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// The form accepted in input, where "C|" stands for "C:". The Path state rewrites the bar, so
// checks on stored paths can use the stricter test below.
bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
// The drive must be a whole segment: "C:" and "C:/x" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

using StopSet = std::array<bool, 256>;

// The index goes through unsigned char because a plain char may be negative. The sets below hold
// ASCII only, so a run cannot end inside a multi-byte UTF-8 character.
constexpr StopSet stops(std::string_view chars) {
  StopSet set{};
  for (char c : chars) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// The delimiters that end a run of bytes the parser copies as a whole.
constexpr StopSet kTabOrNewline = stops("\t\n\r");
constexpr StopSet kAuthorityStops = stops("@/?#");
// Special schemes read a backslash as a slash, hence the second table of each pair; for other
// schemes it is ordinary data.
constexpr StopSet kSpecialAuthorityStops = stops("@/?#\\");
constexpr StopSet kHostStops = stops(":[]/?#");
constexpr StopSet kSpecialHostStops = stops(":[]/?#\\");
constexpr StopSet kPathStops = stops("/?#");
constexpr StopSet kSpecialPathStops = stops("/?#\\");
constexpr StopSet kOpaquePathStops = stops("?#");

// A byte-table search: std::string_view::find_first_of calls memchr per byte.
std::size_t find_stop(std::string_view s, std::size_t from, const StopSet& set) noexcept {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (set[static_cast<unsigned char>(s[i])]) return i;
  }
  return s.size();
}

// Drops leading and trailing C0 controls and spaces, removes every tab and newline,
// and repairs ill-formed UTF-8; copies only when something changes.
std::string_view preprocess(std::string_view input, std::string& storage) {
  // The cast matters where char is signed: a byte such as 0xC3 would be negative there, pass the
  // comparison and be trimmed away.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  if (find_stop(input, 0, kTabOrNewline) != input.size()) {
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char c : input) {
      if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    }
    storage = std::move(cleaned);
    input = storage;
  }
  // Runs after the removal because that can join bytes: C3 0A A9 becomes C3 A9, a valid character.
  if (!is_valid_utf8(input)) {
    // Built apart from `storage`, since `input` may already be a view of it.
    std::string repaired = replace_invalid_utf8(input);
    storage = std::move(repaired);
    input = storage;
  }
  return input;
}

}  // namespace

// Compares exactly, so the scheme must be in lower case; the Scheme state lowers each letter it
// stores.
bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// "file" gives nullopt although it is special. So do non-special schemes, which is why the Port
// state keeps whatever port they name.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The URL record while the state machine runs; the path is kept serialised (each
// segment with its leading "/"), or as the opaque path.
class UrlBuilder {
 public:
  UrlBuilder(std::string_view input, const Url* base) : input_(input), base_(base) {}

  Result<Url> run();

 private:
  // `special_` must change together with `scheme_`: the handling of backslashes and empty hosts
  // and the query encoding all depend on it.
  void set_scheme(std::string_view scheme) {
    scheme_.assign(scheme);
    special_ = is_special_scheme(scheme_);
  }
  // These parts are already serialised, so they are copied as they are; encoding or parsing them
  // again is not needed.
  void copy_authority_from_base() {
    username_.assign(base_->username());
    password_.assign(base_->password());
    host_.assign(base_->hostname());
    host_kind_ = base_->host_kind();
    port_ = base_->port_number();
  }
  void copy_query_from_base() {
    const auto query = base_->query();
    has_query_ = query.has_value();
    query_.assign(query.value_or(std::string_view()));
  }
  void start_query() {
    has_query_ = true;
    query_.clear();
  }
  void start_fragment() { has_fragment_ = true; }
  // At a `?` or a `#`: starts the query or the fragment and moves to its state.
  bool start_query_or_fragment(int c, State& state) {
    if (c == '?') {
      start_query();
      state = State::Query;
      return true;
    }
    if (c == '#') {
      start_fragment();
      state = State::Fragment;
      return true;
    }
    // Leaves `state` untouched, also for kEof, so callers can use the call as a test and choose
    // another state themselves.
    return false;
  }
  // Does `c` end the authority, its host or its port?
  bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }
  // Drops the last segment: "/a/b" becomes "/a", and "/a" becomes empty. A file path that is only
  // a drive, such as "/C:", stays, so ".." cannot climb above it.
  void shorten_path() {
    if (scheme_ == "file" && !path_.empty() && path_.find('/', 1) == std::string::npos &&
        is_normalized_windows_drive_letter(std::string_view(path_).substr(1))) {
      return;
    }
    const std::size_t slash = path_.rfind('/');
    if (slash != std::string::npos) path_.resize(slash);
  }
  // What follows `p`, without the byte at `p`. The bounds test is needed because substr throws
  // when its start lies past the end.
  std::string_view remaining(std::ptrdiff_t p) const noexcept {
    const auto from = static_cast<std::size_t>(p) + 1;
    return from <= input_.size() ? input_.substr(from) : std::string_view();
  }
  Result<void> set_host(std::string_view text, bool is_opaque) {
    // parse_host_to appends to its output, so an earlier host must be cleared first.
    host_.clear();
    auto kind = parse_host_to(host_, text, is_opaque);
    if (!kind) return std::unexpected(Error("invalid URL: " + kind.error().message));
    host_kind_ = *kind;
    return {};
  }
  // Appends the byte at `p` and what follows up to the next byte of `set` (or the end)
  // to the buffer, and returns where it stopped.
  std::size_t take_run(std::ptrdiff_t p, const StopSet& set) {
    const auto from = static_cast<std::size_t>(p);
    // The search starts one byte later, so the byte at `p` is taken even if it is in the set. The
    // Host state needs this for a ':' inside brackets, which would otherwise give an empty run and
    // no progress.
    const std::size_t to = find_stop(input_, from + 1, set);
    buffer_.append(input_.substr(from, to - from));
    return to;
  }
  void add_credentials();
  Result<Url> build() const;

  std::string_view input_;
  const Url* base_;
  std::string scheme_;
  bool special_ = false;
  std::string username_;
  std::string password_;
  std::string host_;
  HostKind host_kind_ = HostKind::None;
  // Also empty when the input names the scheme's default port.
  std::optional<std::uint16_t> port_;
  std::string path_;
  bool opaque_path_ = false;
  std::string query_;
  bool has_query_ = false;
  std::string fragment_;
  bool has_fragment_ = false;
  // The component being read: raw in the authority, host and port states, lowered in the scheme,
  // percent-encoded in the path. A state empties it before handing over, except that FileHost
  // passes a drive letter on to Path.
  std::string buffer_;
  bool password_token_seen_ = false;
};

// Runs once for each '@' in the authority. Text up to the first ':' goes to the username and what
// follows to the password; once that colon is seen, later calls append to the password only,
// further colons included.
void UrlBuilder::add_credentials() {
  std::string_view rest = buffer_;
  if (!password_token_seen_) {
    const std::size_t colon = rest.find(':');
    percent_encode_to(username_, rest.substr(0, colon), EncodeSet::Userinfo);
    if (colon == std::string_view::npos) return;
    password_token_seen_ = true;
    rest.remove_prefix(colon + 1);
  }
  percent_encode_to(password_, rest, EncodeSet::Userinfo);
}

Result<Url> UrlBuilder::run() {
  State state = State::SchemeStart;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  // Signed, because a rewind to the first byte sets `p` to -1 before the loop increments it.
  const auto n = static_cast<std::ptrdiff_t>(input_.size());
  const auto fail_with = [](const char* why) { return fail(std::string("invalid URL: ") + why); };

  // The increment follows every turn, so `--p` makes the next state read the same byte, and a
  // state that consumed a run leaves `p` on the run's last byte.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(input_[static_cast<std::size_t>(p)]) : kEof;
    switch (state) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer_ += to_lower(c);
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += to_lower(c);
        } else if (c == ':') {
          set_scheme(buffer_);
          buffer_.clear();
          if (scheme_ == "file") {
            state = State::File;
          } else if (special_ && base_ != nullptr && base_->scheme() == scheme_) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special_) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining(p).starts_with('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            opaque_path_ = true;
            state = State::OpaquePath;
          }
        } else {
          // There is no scheme after all, as in "page/x", so everything is read again from the
          // first byte.
          buffer_.clear();
          state = State::NoScheme;
          p = -1;
        }
        break;

      case State::NoScheme:
        // An opaque base such as "mailto:a" has no segments to resolve against, so it serves only
        // a reference that starts with '#'.
        if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) {
          return fail_with("missing scheme and no usable base URL");
        }
        if (base_->has_opaque_path()) {
          set_scheme(base_->scheme());
          path_.assign(base_->pathname());
          opaque_path_ = true;
          copy_query_from_base();
          start_fragment();
          state = State::Fragment;
        } else if (base_->scheme() != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining(p).starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        set_scheme(base_->scheme());
        if (c == '/' || (special_ && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          copy_authority_from_base();
          path_.assign(base_->pathname());
          copy_query_from_base();
          if (!start_query_or_fragment(c, state) && c != kEof) {
            has_query_ = false;
            query_.clear();
            shorten_path();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special_ && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          copy_authority_from_base();
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining(p).starts_with('/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // Only the last '@' ends the credentials, so an earlier one is put back encoded. For
          // "u:p@q@h" the second call sees "%40q", which makes the password "p%40q".
          if (at_sign_seen) buffer_.insert(0, "%40");
          at_sign_seen = true;
          add_credentials();
          buffer_.clear();
        } else if (ends_authority(c)) {
          if (at_sign_seen && buffer_.empty()) return fail_with("credentials without a host");
          p -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state = State::Host;
        } else {
          p = static_cast<std::ptrdiff_t>(
                  take_run(p, special_ ? kSpecialAuthorityStops : kAuthorityStops)) -
              1;
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer_.empty()) return fail_with("missing host");
          KELVORA_TRY(set_host(buffer_, !special_));
          buffer_.clear();
          state = State::Port;
        } else if (ends_authority(c)) {
          --p;
          if (special_ && buffer_.empty()) return fail_with("missing host");
          KELVORA_TRY(set_host(buffer_, !special_));
          buffer_.clear();
          state = State::PathStart;
        } else if (c == '[' || c == ']') {
          // Colons between brackets belong to the address, so "[::1]:80" is split only at its last
          // colon.
          inside_brackets = c == '[';
          buffer_ += static_cast<char>(c);
        } else {
          p = static_cast<std::ptrdiff_t>(take_run(p, special_ ? kSpecialHostStops : kHostStops)) -
              1;
        }
        break;

      case State::Port:
        if (is_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (ends_authority(c)) {
          if (!buffer_.empty()) {
            std::uint32_t value = 0;
            for (char d : buffer_) {
              value = value * 10 + static_cast<std::uint32_t>(d - '0');
              // Testing after each digit keeps the next product at 65535 * 10 + 9 or less, so a
              // long run of digits cannot overflow. Leading zeros do no harm: "00080" is 80.
              if (value > 65535) return fail_with("port out of range");
            }
            const auto port = static_cast<std::uint16_t>(value);
            port_ = default_port(scheme_) == port ? std::nullopt : std::optional(port);
            buffer_.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return fail_with("invalid port");
        }
        break;

      case State::File:
        set_scheme("file");
        host_.clear();
        host_kind_ = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme() == "file") {
          host_.assign(base_->hostname());
          host_kind_ = base_->host_kind();
          path_.assign(base_->pathname());
          copy_query_from_base();
          if (!start_query_or_fragment(c, state) && c != kEof) {
            has_query_ = false;
            query_.clear();
            if (!starts_with_windows_drive_letter(input_.substr(static_cast<std::size_t>(p)))) {
              shorten_path();
            } else {
              path_.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme() == "file") {
            host_.assign(base_->hostname());
            host_kind_ = base_->host_kind();
            const std::string_view base_path = base_->pathname();
            std::string_view first;
            if (!base_path.empty()) {
              const std::size_t end = base_path.find('/', 1);
              first = base_path.substr(1, end == std::string_view::npos ? end : end - 1);
            }
            if (!starts_with_windows_drive_letter(input_.substr(static_cast<std::size_t>(p))) &&
                is_normalized_windows_drive_letter(first)) {
              path_ += '/';
              path_.append(first);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer_)) {
            state = State::Path;
          } else if (buffer_.empty()) {
            host_.clear();
            host_kind_ = HostKind::Empty;
            state = State::PathStart;
          } else {
            KELVORA_TRY(set_host(buffer_, false));
            if (host_ == "localhost") {
              host_.clear();
              host_kind_ = HostKind::Empty;
            }
            buffer_.clear();
            state = State::PathStart;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        if (special_) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (!start_query_or_fragment(c, state) && c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path: {
        const bool slash = c == '/' || (special_ && c == '\\');
        if (slash || c == kEof || c == '?' || c == '#') {
          if (is_double_dot(buffer_)) {
            shorten_path();
            // A dot segment at the end leaves a trailing slash: "/a/b/.." gives "/a/". In the
            // middle, the next segment brings its own.
            if (!slash) path_ += '/';
          } else if (is_single_dot(buffer_)) {
            if (!slash) path_ += '/';
          } else {
            // Only the first segment can be a drive; with ':' in place of the bar, shorten_path
            // recognises it later.
            if (scheme_ == "file" && path_.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            // Added even for an empty buffer, which preserves empty segments ("/a//b") and a
            // trailing slash ("/a/").
            path_ += '/';
            path_ += buffer_;
          }
          buffer_.clear();
          start_query_or_fragment(c, state);
        } else {
          // Take the whole run up to the next delimiter at once.
          const auto from = static_cast<std::size_t>(p);
          const std::size_t to = find_stop(input_, from, special_ ? kSpecialPathStops : kPathStops);
          percent_encode_to(buffer_, input_.substr(from, to - from), EncodeSet::Path);
          p = static_cast<std::ptrdiff_t>(to) - 1;
        }
        break;
      }

      case State::OpaquePath:
        if (c == '?' || c == '#') {
          // Spaces that end an opaque path before a query or fragment are dropped.
          while (!path_.empty() && path_.back() == ' ') path_.pop_back();
          start_query_or_fragment(c, state);
        } else if (c != kEof) {
          const auto from = static_cast<std::size_t>(p);
          const std::size_t to = find_stop(input_, from, kOpaquePathStops);
          // Slashes and dot segments have no meaning here, so "mailto:a/../b" keeps its path as
          // written.
          percent_encode_to(path_, input_.substr(from, to - from), EncodeSet::C0Control);
          p = static_cast<std::ptrdiff_t>(to) - 1;
        }
        break;

      case State::Query:
        if (c == '#') {
          start_fragment();
          state = State::Fragment;
        } else if (c != kEof) {
          const auto from = static_cast<std::size_t>(p);
          std::size_t to = input_.find('#', from);
          if (to == std::string_view::npos) to = input_.size();
          percent_encode_to(query_, input_.substr(from, to - from),
                            special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
          p = static_cast<std::ptrdiff_t>(to) - 1;
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          percent_encode_to(fragment_, input_.substr(static_cast<std::size_t>(p)),
                            EncodeSet::Fragment);
          p = n - 1;
        }
        break;
    }
    // Tested after the switch, so kEof gets a turn of its own, and a state that stepped back on it
    // (p = n - 1) lets its successor see it too.
    if (p >= n) break;
  }
  return build();
}

Result<Url> UrlBuilder::build() const {
  Url url;
  std::string& h = url.href_;
  // With a host, separators and port digits add at most 13 bytes to the fields, so the 16 spare
  // ones avoid a second allocation.
  h.reserve(scheme_.size() + username_.size() + password_.size() + host_.size() + path_.size() +
            query_.size() + fragment_.size() + 16);
  const auto mark = [&h] { return static_cast<std::uint32_t>(h.size()); };
  h += scheme_;
  url.scheme_end_ = mark();
  h += ':';
  if (host_kind_ != HostKind::None) {
    h += "//";
    url.username_start_ = mark();
    h += username_;
    url.username_end_ = mark();
    if (!password_.empty()) {
      h += ':';
      h += password_;
    }
    url.password_end_ = mark();
    if (!username_.empty() || !password_.empty()) h += '@';
    url.host_start_ = mark();
    h += host_;
    url.host_end_ = mark();
    if (port_) {
      h += ':';
      h += std::to_string(*port_);
    }
    url.port_end_ = mark();
  } else {
    // Without a host these offsets coincide, which makes the views of credentials, host and port
    // empty.
    url.username_start_ = url.username_end_ = url.password_end_ = mark();
    url.host_start_ = url.host_end_ = url.port_end_ = mark();
    // Keeps a path that starts with an empty segment from reading back as a host.
    if (!opaque_path_ && path_.starts_with("//")) h += "/.";
  }
  // Taken after any "/." written above, so pathname() of "a:/.//b" is "//b" and the marker shows
  // only in href().
  url.path_start_ = mark();
  h += path_;
  if (has_query_) {
    url.query_start_ = mark();
    h += '?';
    h += query_;
  }
  if (has_fragment_) {
    url.fragment_start_ = mark();
    h += '#';
    h += fragment_;
  }
  // Offsets have 32 bits and kAbsent is their largest value. A longer string would have wrapped
  // them, so the result is discarded.
  if (h.size() >= Url::kAbsent) return fail("invalid URL: too long");
  url.port_ = port_;
  url.host_kind_ = host_kind_;
  url.opaque_path_ = opaque_path_;
  return url;
}

Result<Url> Url::parse(std::string_view input) {
  std::string storage;
  // `storage` need only live until run() returns, since the Url owns its string.
  return UrlBuilder(preprocess(input, storage), nullptr).run();
}

Result<Url> Url::parse(std::string_view input, const Url& base) {
  std::string storage;
  return UrlBuilder(preprocess(input, storage), &base).run();
}

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  // Parsed without a base of its own, so a relative `base` is refused.
  auto base_url = parse(base);
  if (!base_url) return std::unexpected(Error("invalid base URL: " + base_url.error().message));
  return parse(input, *base_url);
}

std::string_view Url::password() const noexcept {
  // `username_end_` is the position of the ':' when there is a password, hence the + 1.
  return password_end_ > username_end_ ? view(username_end_ + 1, password_end_)
                                       : std::string_view();
}

std::string_view Url::port() const noexcept {
  return port_ ? view(host_end_ + 1, port_end_) : std::string_view();
}

std::uint32_t Url::path_end() const noexcept {
  if (query_start_ != kAbsent) return query_start_;
  if (fragment_start_ != kAbsent) return fragment_start_;
  return static_cast<std::uint32_t>(href_.size());
}

std::string_view Url::search() const noexcept {
  if (query_start_ == kAbsent) return {};
  const std::uint32_t end =
      fragment_start_ != kAbsent ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  // A lone "?" gives "" here, while query() returns an empty value that is present.
  return end - query_start_ > 1 ? view(query_start_, end) : std::string_view();
}

std::string_view Url::hash() const noexcept {
  if (fragment_start_ == kAbsent || href_.size() - fragment_start_ <= 1) return {};
  return view(fragment_start_, static_cast<std::uint32_t>(href_.size()));
}

std::optional<std::string_view> Url::query() const noexcept {
  if (query_start_ == kAbsent) return std::nullopt;
  const std::uint32_t end =
      fragment_start_ != kAbsent ? fragment_start_ : static_cast<std::uint32_t>(href_.size());
  return view(query_start_ + 1, end);
}

std::optional<std::string_view> Url::fragment() const noexcept {
  if (fragment_start_ == kAbsent) return std::nullopt;
  return view(fragment_start_ + 1, static_cast<std::uint32_t>(href_.size()));
}

bool Url::is_special() const noexcept { return is_special_scheme(scheme()); }

Origin Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // A blob URL's origin is that of the URL in its path, for web schemes only.
    if (auto inner = parse(pathname()); inner) {
      const std::string_view inner_scheme = inner->scheme();
      if (inner_scheme == "http" || inner_scheme == "https" || inner_scheme == "file") {
        return inner->origin();
      }
    }
    return Origin{};
  }
  if (!is_special_scheme(s) || s == "file") return Origin{};
  return Origin{false, std::string(s), std::string(hostname()), port_};
}

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme + "://" + host;
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

bool same_origin(const Origin& a, const Origin& b) noexcept {
  return !a.opaque && !b.opaque && a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace kelvora::base
