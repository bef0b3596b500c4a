// Build-time helper: writes the page authors' command reference from the permission
// catalogue and the hand-written descriptions in docs/page-api/, so that the reference
// cannot list a command the bridge does not know, nor miss one it does.
//
// Descriptions: one file per catalogue key, named after the key without "core:"
// (core:app -> app.md). Text before the first "## " line introduces the service; each
// "## <command> [<command> ...]" line starts the description of those commands.
// `_intro.md` opens the reference and `_end.md` closes it. With a third argument, the
// TypeScript declarations must name every command (as "plugin:<service>|<command>")
// and no other.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/access_table.h"
#include "bridge/command_name.h"
#include "bridge/permissions.h"
#include "services/permission_catalogue.h"

namespace {

using kelvora::bridge::PermissionKey;

// Takes views so that literals, strings and the catalogue's string views can be mixed in one call.
// They are copied before the call returns, so temporaries are fine as pieces.
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

// A file that cannot be opened gives an empty string, not an error. The callers rely on separate
// existence checks for the description files; an unreadable declarations file shows up as commands
// that are not declared.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Removes newlines and spaces at the end but only newlines at the start, so the indentation of the
// first line survives: "\n  a \n" becomes "  a".
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && text[start] == '\n') ++start;
  return text.substr(start);
}

struct Section {
  std::vector<std::string> commands;
  std::string text;
};

struct ServiceDoc {
  std::string intro;
  std::vector<Section> sections;
};

// Sends each line to the intro until the first "## " line, and after that to the latest section.
// "Hello\n## a b\nText" gives the intro "Hello\n" and one section with the commands a and b and
// the text "Text\n". A "### " line does not match the prefix and stays in the text.
ServiceDoc parse(const std::string& text) {
  ServiceDoc doc;
  std::istringstream in(text);
  std::string* target = &doc.intro;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("## ")) {
      doc.sections.push_back({words(std::string_view(line).substr(3)), {}});
      // Taken again after every push_back, which may move the sections and leave an older pointer
      // dangling.
      target = &doc.sections.back().text;
      continue;
    }
    *target += line;
    *target += '\n';
  }
  return doc;
}

// The service a key's commands belong to; it names the key's description file too.
std::string service_of(std::string_view key) {
  return std::string(kelvora::bridge::key_service(key));
}

std::string permission_name(std::string_view command) {
  return "allow-" + kelvora::bridge::permission_command_name(command);
}

// The defaults are a list separated by blanks, whose members may be written short or with the key
// in front: for the key core:app, both `allow-x` and `core:app:allow-x` match the permission
// `allow-x`. Other members are compared as they stand and not expanded.
bool in_default_set(const PermissionKey& key, std::string_view permission) {
  const std::string qualified = std::string(key.key) + ":" + std::string(permission);
  for (const std::string& member : words(key.defaults)) {
    if (member == permission || member == qualified) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    (void)std::fprintf(stderr,
                       "usage: page_api_doc <descriptions folder> <out.md> [<page-api.d.ts>]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const auto catalogue = kelvora::services::permission_catalogue();
  // Built from the same catalogue and capability that RunOptions uses by default, so the "granted"
  // column shows what the shell's own table resolves.
  auto access =
      kelvora::bridge::AccessTable::build(catalogue, kelvora::bridge::application_capability());
  if (!access) {
    (void)std::fprintf(stderr, "page_api_doc: %s\n", access.error().message.c_str());
    return 1;
  }
  const kelvora::bridge::RequestOrigin local_page;

  std::set<std::string> full_names;
  // Starts with the two fixed files and gains one name per key with commands; the folder scan near
  // the end reports whatever is not in it.
  std::set<std::string> expected_files = {"_intro.md", "_end.md"};
  int faults = 0;
  // Counts and goes on, so one run lists all the mismatches it can find instead of stopping at the
  // first.
  auto fault = [&faults](const std::string& message) {
    (void)std::fprintf(stderr, "page_api_doc: %s\n", message.c_str());
    ++faults;
  };

  std::string out = read_file(folder / "_intro.md");
  out =
      "<!-- Written by src/tools/page_api_doc.cpp from docs/page-api/ and the permission\n"
      "     catalogue; edit those, then run `bash scripts/docs.sh write`. -->\n\n" +
      trimmed(out) + "\n";

  for (const PermissionKey& key : catalogue) {
    const std::vector<std::string> commands = words(key.commands);
    // A key without commands gets no section and needs no file; a file that exists only for such a
    // key is reported by the folder scan.
    if (commands.empty()) continue;
    const std::string service = service_of(key.key);
    const std::string file = service + ".md";
    expected_files.insert(file);
    if (!std::filesystem::exists(folder / file)) {
      fault(file + " is missing: the key `" + std::string(key.key) + "` has commands");
      continue;
    }
    const ServiceDoc doc = parse(read_file(folder / file));

    std::map<std::string, int> described;
    for (const Section& section : doc.sections) {
      if (section.commands.empty()) fault(file + ": a \"## \" line names no command");
      for (const std::string& name : section.commands) {
        if (std::find(commands.begin(), commands.end(), name) == commands.end()) {
          fault(cat({file, ": `", name, "` is not a command of `", key.key, "`"}));
        }
        // Comparing with exactly 2 gives one message per repeated name, however often it occurs.
        if (++described[name] == 2) fault(cat({file, ": `", name, "` is described twice"}));
      }
    }
    for (const std::string& name : commands) {
      if (!described.contains(name)) fault(cat({file, ": `", name, "` has no description"}));
    }

    out += "\n### `" + service + "`\n\n" + trimmed(doc.intro) + "\n";
    for (const Section& section : doc.sections) {
      out += "\n#### ";
      for (std::size_t i = 0; i < section.commands.size(); ++i) {
        out += (i == 0 ? "" : ", ") + std::string("`") + section.commands[i] + "`";
      }
      out += "\n\n| command | permission | default set | granted to the chat page |\n";
      out += "|---|---|---|---|\n";
      for (const std::string& name : section.commands) {
        const std::string full = kelvora::bridge::CommandName::of(service, name);
        // Collected from the descriptions, not from the catalogue. The checks above have already
        // reported any difference between the two, but a command without a description can also be
        // reported by the declarations check below.
        full_names.insert(full);
        const std::string permission = permission_name(name);
        // An empty answer from the table means that the command is not granted to this window and
        // origin.
        const bool granted = !access->resolve(full, "main", "main", local_page).empty();
        // A bar inside a table cell ends the cell unless it is escaped, even in code.
        std::string cell = full;
        // Full names contain one bar between service and command, so plugin:app|version turns into
        // plugin:app\|version. Without a bar, find() would return npos and replace() would throw.
        cell.replace(cell.find('|'), 1, "\\|");
        out += cat({"| `", cell, "` | `", key.key, ":", permission, "` | ",
                    in_default_set(key, permission) ? "yes" : "no", " | ", granted ? "yes" : "no",
                    " |\n"});
      }
      out += "\n" + trimmed(section.text) + "\n";
    }
  }
  out += "\n" + trimmed(read_file(folder / "_end.md")) + "\n";

  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!expected_files.contains(name)) {
      fault(name + " belongs to no key of the permission catalogue with commands");
    }
  }
  // The two files were read without a check, and a missing one only gave empty text, so its
  // absence is reported here.
  for (const std::string& name : {std::string("_intro.md"), std::string("_end.md")}) {
    if (!std::filesystem::exists(folder / name)) fault(name + " is missing");
  }
  if (argc == 4) {
    const std::string declarations = read_file(argv[3]);
    // The opening quote is part of the prefix, so `at` is the position of the quote itself. For
    // "plugin:app|version" with its quote at 10, the closing quote is at 29, and substr(11, 18)
    // takes the name without either quote.
    const std::string_view prefix = "\"plugin:";
    std::set<std::string> declared;
    for (std::size_t at = declarations.find(prefix); at != std::string::npos;
         at = declarations.find(prefix, at + 1)) {
      const std::size_t end = declarations.find('"', at + 1);
      // A literal without a closing quote ends the scan, as no further complete name can follow.
      if (end == std::string::npos) break;
      declared.insert(declarations.substr(at + 1, end - at - 1));
    }
    // The two loops compare the sets in both directions, so the declarations can neither miss a
    // command nor add one. Repeated declarations count once.
    for (const std::string& name : full_names) {
      if (!declared.contains(name))
        fault(std::string(argv[3]) + ": `" + name + "` is not declared");
    }
    for (const std::string& name : declared) {
      if (!full_names.contains(name)) {
        fault(std::string(argv[3]) + ": `" + name + "` is no command of the shell");
      }
    }
  }
  // Leaves before the output is opened, because opening it truncates: after a fault, the existing
  // reference stays as it was.
  if (faults != 0) return 1;

  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out;
  if (!file) {
    (void)std::fprintf(stderr, "page_api_doc: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
