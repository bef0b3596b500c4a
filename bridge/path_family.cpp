/*
 * Answers the `path` commands of pages: it reads the arguments out of an invocation, does the work
 * through the path functions or the platform's folder table, and resolves or rejects the
 * invocation before returning. `handle` picks the command by name; each command yields a Result,
 * so a bad argument, a missing environment and a refused path all end in the one reject there.
 * Only `resolve_directory` and `resolve` use the object's state; the environment pointer they read
 * is null until `initialise` has run, while the other commands work on their arguments alone.
 */
#include "bridge/path_family.h"

#include <vector>

#include "base/lexical_path.h"
#include "base/utf8.h"
#include "bridge/page_scripts.h"
#include "bridge/path_commands.h"

namespace kelvora::base::json {

// A folder number: any number that names no folder is refused with the list of those
// that do.
template <>
struct Decoder<platform::BaseDirectory> {
  static Decoded<platform::BaseDirectory> decode(const Value& value) {
    auto code = Decoder<std::uint16_t>::decode(value);
    if (!code) return std::unexpected(std::move(code.error()));
    if (auto directory = platform::base_directory(*code)) return *directory;
    std::string codes;
    // The list takes the numbers to run from 1 up to the count without gaps; a count of 3 would
    // give "1, 2, 3".
    for (std::uint16_t known = 1; known <= platform::kBaseDirectoryCount; ++known) {
      if (!codes.empty()) codes += ", ";
      codes += std::to_string(known);
    }
    return std::unexpected(DecodeError{
        "invalid value: " + std::to_string(*code) + ", expected one of: " + codes, value.end()});
  }
};

}  // namespace kelvora::base::json

namespace kelvora::bridge {

namespace {

using base::json::Value;

// Pages get text, so a folder whose name is not UTF-8 is an error rather than a path
// with replacement characters, which would name another folder.
base::Result<std::string> page_text(std::string path) {
  // The replacement characters appear only in the message, where they keep the error text itself
  // valid UTF-8.
  if (base::is_valid_utf8(path)) return path;
  return base::fail("the path `" + base::replace_invalid_utf8(path) + "` is not valid UTF-8");
}

base::Result<Value> text_answer(base::Result<std::string> text) {
  if (!text) return std::unexpected(std::move(text.error()));
  return Value(std::move(*text));
}

// An optional argument that may also be given as null.
template <class T>
base::Result<std::optional<T>> nullable_arg(const Invocation& invocation, std::string_view key) {
  auto value = optional_arg<std::optional<T>>(invocation, key);
  if (!value) return std::unexpected(std::move(value.error()));
  // The outer optional is empty when the key is absent, the inner one when it is null; value_or
  // folds both into one empty optional, so callers need a single test.
  return value->value_or(std::nullopt);
}

// Past its argument this cannot fail, as normalize_path returns plain text; `join` and
// `is_absolute` likewise do without text_answer.
base::Result<Value> normalize(const Invocation& invocation) {
  auto path = arg<std::string>(invocation, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  return Value(normalize_path(*path));
}

base::Result<Value> join(const Invocation& invocation) {
  auto paths = arg<std::vector<std::string>>(invocation, "paths");
  if (!paths) return std::unexpected(std::move(paths.error()));
  return Value(join_paths(*paths));
}

base::Result<Value> dirname(const Invocation& invocation) {
  auto path = arg<std::string>(invocation, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  return text_answer(path_dirname(*path));
}

base::Result<Value> extname(const Invocation& invocation) {
  auto path = arg<std::string>(invocation, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  return text_answer(path_extname(*path));
}

base::Result<Value> basename(const Invocation& invocation) {
  auto path = arg<std::string>(invocation, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto ext = nullable_arg<std::string>(invocation, "ext");
  if (!ext) return std::unexpected(std::move(ext.error()));
  return text_answer(path_basename(*path, *ext));
}

base::Result<Value> is_absolute(const Invocation& invocation) {
  auto path = arg<std::string>(invocation, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  return Value(base::is_absolute_path(*path));
}

std::string missing_environment(std::string_view command) {
  return "the process environment is not attached for command `" + std::string(command) + "`";
}

}  // namespace

PathFamily::PathFamily(platform::Os os, std::string identifier)
    : Service("path"), folders_(platform::folder_table(os)), identifier_(std::move(identifier)) {}

std::optional<std::string> PathFamily::page_script() const { return path_page_script(); }

base::Result<void> PathFamily::initialise(ServiceContext& context, const base::json::Value&) {
  // Borrowed, not owned: the environment must live as long as commands may come in. The pointer
  // may be null, and the commands that need it test for that.
  environment_ = context.environment();
  return {};
}

// Returns false for a name it does not know, leaving the responder untouched; a known one is
// answered exactly once. The names are those of the "core:path" entry in the permission catalogue,
// so a new command needs its place in both.
bool PathFamily::handle(Invocation& invocation) {
  const std::string& command = invocation.command();
  base::Result<Value> answer;
  if (command == "resolve_directory") {
    answer = resolve_directory(invocation);
  } else if (command == "resolve") {
    answer = resolve(invocation);
  } else if (command == "normalize") {
    answer = normalize(invocation);
  } else if (command == "join") {
    answer = join(invocation);
  } else if (command == "dirname") {
    answer = dirname(invocation);
  } else if (command == "extname") {
    answer = extname(invocation);
  } else if (command == "basename") {
    answer = basename(invocation);
  } else if (command == "is_absolute") {
    answer = is_absolute(invocation);
  } else {
    return false;
  }
  if (answer) {
    invocation.responder.resolve(*answer);
  } else {
    invocation.responder.reject(answer.error().message);
  }
  return true;
}

base::Result<Value> PathFamily::resolve_directory(const Invocation& invocation) const {
  auto directory = arg<platform::BaseDirectory>(invocation, "directory");
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto path = nullable_arg<std::string>(invocation, "path");
  if (!path) return std::unexpected(std::move(path.error()));
  // Tested after the arguments, so a malformed request is reported as such even with no
  // environment.
  if (environment_ == nullptr) return base::fail(missing_environment(invocation.command()));

  auto folder = platform::resolve_folder(folders_, *directory, *environment_, identifier_);
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto text = page_text(std::move(*folder));
  // Two cases leave here: a folder name that is not UTF-8, as the error, and a call without
  // `path`, as the bare folder. An empty `path` is not absent and goes on.
  if (!text || !*path) return text_answer(std::move(text));
  // Resources are the application's own files: a page's path may not lead out of them.
  const std::string below =
      *directory == platform::BaseDirectory::kResource ? confined_path(**path) : std::move(**path);
  // For the resource folder "../a" has become "_up_/a" by now, a name below the folder instead of
  // a step out of it.
  return Value(base::append_path(*text, below));
}

base::Result<Value> PathFamily::resolve(const Invocation& invocation) const {
  auto paths = arg<std::vector<std::string>>(invocation, "paths");
  if (!paths) return std::unexpected(std::move(paths.error()));
  const platform::ProcessEnvironment* environment = environment_;
  // The environment is tested only when resolve_paths asks for the directory. With ["a", "/b",
  // "c"] the absolute "/b" starts afresh and the answer is "/b/c" even without an environment;
  // ["a"] alone is then rejected.
  auto current_directory = [environment, &invocation]() -> base::Result<std::string> {
    if (environment == nullptr) return base::fail(missing_environment(invocation.command()));
    auto here = environment->current_directory();
    if (!here) return here;
    return page_text(std::move(*here));
  };
  return text_answer(resolve_paths(*paths, current_directory));
}

}  // namespace kelvora::bridge
