#include "bridge/path_service.h"

#include <vector>

#include "base/lexical_path.h"
#include "base/utf8.h"
#include "bridge/path_commands.h"
#include "bridge/service_page_scripts.h"

namespace kelvora::base::json {

// A folder number: any number that names no folder is refused with the list of those
// that do.
template <>
struct Decoder<platform::BaseDirectory> {
  static Decoded<platform::BaseDirectory> decode(const Value& value) {
    auto code = KELVORA_TRY(Decoder<std::uint16_t>::decode(value));
    if (auto directory = platform::base_directory(code)) return *directory;
    std::string codes;
    for (std::uint16_t known = 1; known <= platform::kBaseDirectoryCount; ++known) {
      if (!codes.empty()) codes += ", ";
      codes += std::to_string(known);
    }
    return std::unexpected(DecodeError{
        "invalid value: " + std::to_string(code) + ", expected one of: " + codes, value.end()});
  }
};

}  // namespace kelvora::base::json

namespace kelvora::bridge {

namespace {

using base::json::Value;

// Pages get text, so a folder whose name is not UTF-8 is an error rather than a path
// with replacement characters, which would name another folder.
base::Result<std::string> page_text(std::string path) {
  if (base::is_valid_utf8(path)) return path;
  return base::fail("the path `" + base::replace_invalid_utf8(path) + "` is not valid UTF-8");
}

// Answers with `answer` when there is one; its error goes to the page otherwise.
base::Result<void> answer_with(Invocation& invocation, base::Result<Value> answer) {
  invocation.responder.resolve(KELVORA_TRY(std::move(answer)));
  return {};
}

base::Result<void> answer_with(Invocation& invocation, base::Result<std::string> text) {
  return answer_with(invocation, Value(KELVORA_TRY(std::move(text))));
}

// An optional argument that may also be given as null.
template <class T>
base::Result<std::optional<T>> nullable_arg(const Invocation& invocation, std::string_view key) {
  return KELVORA_TRY((optional_arg<std::optional<T>>(invocation, key))).value_or(std::nullopt);
}

std::string missing_environment(std::string_view command) {
  return "the process environment is not attached for command `" + std::string(command) + "`";
}

}  // namespace

PathService::PathService(platform::Os os, std::string identifier)
    : TableService("path"),
      folders_(platform::folder_table(os)),
      identifier_(std::move(identifier)) {}

std::optional<std::string> PathService::page_script() const { return path_page_script(); }

base::Result<void> PathService::initialise(ServiceContext& context, const base::json::Value&) {
  environment_ = context.environment();
  return {};
}

std::span<const Command<PathService>> PathService::commands() noexcept {
  using F = PathService;
  static constexpr Command<F> kTable[] = {
      {"resolve_directory", &F::resolve_directory, Execution::kInline},
      {"resolve", &F::resolve, Execution::kInline},
      {"normalize", &F::normalize, Execution::kInline},
      {"join", &F::join, Execution::kInline},
      {"dirname", &F::dirname, Execution::kInline},
      {"extname", &F::extname, Execution::kInline},
      {"basename", &F::basename, Execution::kInline},
      {"is_absolute", &F::is_absolute, Execution::kInline},
  };
  return kTable;
}

PathService::Done PathService::normalize(Invocation& invocation) const {
  auto path = KELVORA_TRY(arg<std::string>(invocation, "path"));
  return answer_with(invocation, Value(normalize_path(path)));
}

PathService::Done PathService::join(Invocation& invocation) const {
  auto paths = KELVORA_TRY(arg<std::vector<std::string>>(invocation, "paths"));
  return answer_with(invocation, Value(join_paths(paths)));
}

PathService::Done PathService::dirname(Invocation& invocation) const {
  auto path = KELVORA_TRY(arg<std::string>(invocation, "path"));
  return answer_with(invocation, path_dirname(path));
}

PathService::Done PathService::extname(Invocation& invocation) const {
  auto path = KELVORA_TRY(arg<std::string>(invocation, "path"));
  return answer_with(invocation, path_extname(path));
}

PathService::Done PathService::basename(Invocation& invocation) const {
  auto path = KELVORA_TRY(arg<std::string>(invocation, "path"));
  auto ext = KELVORA_TRY(nullable_arg<std::string>(invocation, "ext"));
  return answer_with(invocation, path_basename(path, ext));
}

PathService::Done PathService::is_absolute(Invocation& invocation) const {
  auto path = KELVORA_TRY(arg<std::string>(invocation, "path"));
  return answer_with(invocation, Value(base::is_absolute_path(path)));
}

PathService::Done PathService::resolve_directory(Invocation& invocation) const {
  auto directory = KELVORA_TRY(arg<platform::BaseDirectory>(invocation, "directory"));
  auto path = KELVORA_TRY(nullable_arg<std::string>(invocation, "path"));
  if (environment_ == nullptr) return base::fail(missing_environment(invocation.command()));

  auto folder =
      KELVORA_TRY(platform::resolve_folder(folders_, directory, *environment_, identifier_));
  auto text = KELVORA_TRY(page_text(std::move(folder)));
  if (!path) return answer_with(invocation, Value(std::move(text)));
  // Resources are the application's own files: a page's path may not lead out of them.
  const std::string below =
      directory == platform::BaseDirectory::kResource ? confined_path(*path) : std::move(*path);
  return answer_with(invocation, Value(base::append_path(text, below)));
}

PathService::Done PathService::resolve(Invocation& invocation) const {
  auto paths = KELVORA_TRY(arg<std::vector<std::string>>(invocation, "paths"));
  const platform::ProcessEnvironment* environment = environment_;
  auto current_directory = [environment, &invocation]() -> base::Result<std::string> {
    if (environment == nullptr) return base::fail(missing_environment(invocation.command()));
    auto here = KELVORA_TRY(environment->current_directory());
    return page_text(std::move(here));
  };
  return answer_with(invocation, resolve_paths(paths, current_directory));
}

}  // namespace kelvora::bridge
