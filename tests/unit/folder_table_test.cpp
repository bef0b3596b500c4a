/*
 * Checks how resolve_folder turns a directory, the table of one system and an environment into an
 * absolute folder path or an error. The tests describe a machine in a FakeEnvironment (variables,
 * user folders, home, executable, paths that are files) and compare the answer. The whole-table
 * tests go through expect_table, which walks the numeric codes in order and flattens errors to
 * text, so paths and errors fit in one expected list. The later tests resolve one directory at a
 * time, to pin down normalising, file checks and the place of the resources.
 */
#include "platform/folder_table.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_environment.h"

namespace kelvora::platform {
namespace {

using testing::FakeEnvironment;

// Becomes the last part of the app's own folders, so a config home of "/c" gives
// "/c/app.kelvora.desktop"; the Linux log folder adds "/logs" after it.
constexpr std::string_view kId = "app.kelvora.desktop";

// The answer for each code from 1 to 23, in order; errors as "error: <text>".
using Answers = std::array<std::string_view, kBaseDirectoryCount>;

// The expected list is positional: codes start at 1 and the array at 0, so code 11 is compared
// with expected[10]. A list that is too short still compiles, with empty entries at its end, so
// keep one line for each code when the table changes.
void expect_table(Os os, const FakeEnvironment& environment, const Answers& expected) {
  for (std::uint16_t code = 1; code <= kBaseDirectoryCount; ++code) {
    // The dereference relies on base_directory naming a folder for each code from 1 to
    // kBaseDirectoryCount; the test below checks both edges of that range.
    auto folder = resolve_folder(folder_table(os), *base_directory(code), environment, kId);
    const std::string got = folder ? *folder : "error: " + folder.error().message;
    EXPECT_EQ(got, expected[code - 1]) << os_name(os) << " code " << code;
  }
}

// Pins the numbers themselves, since callers pass plain codes: 0 and 24 lie just outside the
// range, and 65535 is the largest value the 16-bit code can hold. A new enumerator put in the
// middle would shift the codes after it and fail here or in the tables.
TEST(FolderTable, CodesOneToTwentyThreeNameFolders) {
  EXPECT_EQ(base_directory(0), std::nullopt);
  EXPECT_EQ(base_directory(1), BaseDirectory::kAudio);
  EXPECT_EQ(base_directory(11), BaseDirectory::kResource);
  EXPECT_EQ(base_directory(23), BaseDirectory::kTemplate);
  EXPECT_EQ(base_directory(24), std::nullopt);
  EXPECT_EQ(base_directory(65535), std::nullopt);
}

TEST(FolderTable, LinuxTakesTheXdgVariablesAndTheUserFolders) {
  FakeEnvironment environment;
  // Each variable has a value of its own, so an entry that reads the wrong one shows up. The
  // trailing slash of "/k/" must go: code 2 answers "/k" and code 16 "/k/app.kelvora.desktop",
  // without a doubled slash.
  environment.variables = {{"XDG_DATA_HOME", "/d"},    {"XDG_CONFIG_HOME", "/c"},
                           {"XDG_CACHE_HOME", "/k/"},  {"XDG_STATE_HOME", "/s"},
                           {"TMPDIR", "/var/tmp/tạm"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}};
  // User folders are taken as given, non-ASCII names included, and need not lie below home, as
  // "/srv/chung" shows.
  environment.user_folders = {
      {UserFolder::kMusic, "/home/lan/Nhạc"},      {UserFolder::kDocuments, "/home/lan/Tài liệu"},
      {UserFolder::kDownload, "/home/lan/Tải về"}, {UserFolder::kPictures, "/home/lan/Ảnh"},
      {UserFolder::kPublicShare, "/srv/chung"},    {UserFolder::kVideos, "/home/lan/Video"},
      {UserFolder::kDesktop, "/home/lan/Bàn"},     {UserFolder::kTemplates, "/home/lan/Mẫu"}};
  // Home and executable are left at the fake's defaults, which is where "/home/lan" and
  // "/usr/share/kelvora" come from. Codes 4 and 5 share the data home, and so do 14 and 15 with
  // the id added. Fonts (code 20) follow XDG_DATA_HOME, while code 19 stays below home whatever
  // the variables say.
  expect_table(Os::kLinux, environment,
               {"/home/lan/Nhạc",
                "/k",
                "/c",
                "/d",
                "/d",
                "/home/lan/Tài liệu",
                "/home/lan/Tải về",
                "/home/lan/Ảnh",
                "/srv/chung",
                "/home/lan/Video",
                "/usr/share/kelvora",
                "/var/tmp/tạm",
                "/c/app.kelvora.desktop",
                "/d/app.kelvora.desktop",
                "/d/app.kelvora.desktop",
                "/k/app.kelvora.desktop",
                "/s/app.kelvora.desktop/logs",
                "/home/lan/Bàn",
                "/home/lan/.local/bin",
                "/d/fonts",
                "/home/lan",
                "/run/user/1000",
                "/home/lan/Mẫu"});
}

// Unset, empty and relative values all count as unset: a relative one would name a
// different folder in every current directory.
TEST(FolderTable, LinuxFallsBackBelowHome) {
  // One list serves all the rounds below, because each kind of unusable value must give the same
  // answers. The runtime folder (code 22) is the only one without a fallback, so it is an error
  // where the temporary folder falls back to "/tmp".
  const Answers fallbacks = {"/home/lan/Music",
                             "/home/lan/.cache",
                             "/home/lan/.config",
                             "/home/lan/.local/share",
                             "/home/lan/.local/share",
                             "/home/lan/Documents",
                             "/home/lan/Downloads",
                             "/home/lan/Pictures",
                             "/home/lan/Public",
                             "/home/lan/Videos",
                             "/usr/share/kelvora",
                             "/tmp",
                             "/home/lan/.config/app.kelvora.desktop",
                             "/home/lan/.local/share/app.kelvora.desktop",
                             "/home/lan/.local/share/app.kelvora.desktop",
                             "/home/lan/.cache/app.kelvora.desktop",
                             "/home/lan/.local/state/app.kelvora.desktop/logs",
                             "/home/lan/Desktop",
                             "/home/lan/.local/bin",
                             "/home/lan/.local/share/fonts",
                             "/home/lan",
                             "error: unknown path",
                             "/home/lan/Templates"};
  // "<unset>" is only a marker for this loop and is not put into the environment. "~/x" counts as
  // relative because it does not start with a slash and no shell expands it here.
  for (std::string_view value : {"<unset>", "", "relative/dir", "~/x"}) {
    FakeEnvironment environment;
    if (value != "<unset>") {
      for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                               "XDG_STATE_HOME", "TMPDIR", "XDG_RUNTIME_DIR"}) {
        environment.variables.emplace(name, value);
      }
      // A user-dirs entry that is not absolute is not taken either.
      environment.user_folders[UserFolder::kMusic] = std::string(value);
    }
    // expect_table reports just the system and the code, so the trace adds which value was being
    // tried.
    SCOPED_TRACE(value);
    expect_table(Os::kLinux, environment, fallbacks);
  }
}

TEST(FolderTable, MacosKeepsEverythingBelowHome) {
  FakeEnvironment environment;
  environment.home_folder = "/Users/lan";
  environment.executable = "/Applications/Kelvora.app/Contents/MacOS/kelvora";
  // The XDG variables and user folders mean nothing on macOS.
  environment.variables = {{"XDG_DATA_HOME", "/d"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}};
  environment.user_folders = {{UserFolder::kMusic, "/home/lan/Nhạc"}};
  // Config, data and local data are one folder here, so codes 3 to 5 agree, and so do 13 to 15.
  // Logs go to Library/Logs with the id last and no "/logs" after it. Codes 19, 22 and 23 have no
  // macOS folder; 22 stays unknown even though XDG_RUNTIME_DIR is set above.
  expect_table(Os::kMacos, environment,
               {"/Users/lan/Music",
                "/Users/lan/Library/Caches",
                "/Users/lan/Library/Application Support",
                "/Users/lan/Library/Application Support",
                "/Users/lan/Library/Application Support",
                "/Users/lan/Documents",
                "/Users/lan/Downloads",
                "/Users/lan/Pictures",
                "/Users/lan/Public",
                "/Users/lan/Movies",
                "/Applications/Kelvora.app/Contents/Resources",
                "/tmp",
                "/Users/lan/Library/Application Support/app.kelvora.desktop",
                "/Users/lan/Library/Application Support/app.kelvora.desktop",
                "/Users/lan/Library/Application Support/app.kelvora.desktop",
                "/Users/lan/Library/Caches/app.kelvora.desktop",
                "/Users/lan/Library/Logs/app.kelvora.desktop",
                "/Users/lan/Desktop",
                "error: unknown path",
                "/Users/lan/Library/Fonts",
                "/Users/lan",
                "error: unknown path",
                "error: unknown path"});
}

// Without a home, every folder below it is unknown; the others still answer.
TEST(FolderTable, NoHomeLeavesOnlyTheFoldersThatDoNotNeedIt) {
  FakeEnvironment environment;
  environment.home_folder = std::nullopt;
  // These absolute values do not pass through home, so codes 2, 6, 12 and 16 still answer; code 11
  // does too, as it comes from the executable.
  environment.variables = {{"XDG_CACHE_HOME", "/k"}, {"TMPDIR", "/t"}};
  environment.user_folders = {{UserFolder::kDocuments, "/srv/Tài liệu"}};
  const std::string_view unknown = "error: unknown path";
  expect_table(Os::kLinux, environment,
               {unknown,
                "/k",
                unknown,
                unknown,
                unknown,
                "/srv/Tài liệu",
                unknown,
                unknown,
                unknown,
                unknown,
                "/usr/share/kelvora",
                "/t",
                unknown,
                unknown,
                unknown,
                "/k/app.kelvora.desktop",
                unknown,
                unknown,
                unknown,
                unknown,
                unknown,
                unknown,
                unknown});
  // An empty home counts as no home, not as the root or the current directory.
  environment.home_folder = "";
  EXPECT_EQ(resolve_folder(folder_table(Os::kLinux), BaseDirectory::kHome, environment, kId)
                .error()
                .message,
            "unknown path");
}

// What a hostile or broken environment names is answered only when it is an
// absolute, normalised folder; anything else is the unknown folder.
TEST(FolderTable, HostileEnvironmentsAnswerOnlyFolders) {
  struct Case {
    std::string_view what;
    std::optional<std::string> home;
    std::map<std::string, std::string, std::less<>> variables;
    std::map<UserFolder, std::string> user_folders;
    // Paths that the environment reports as files; a folder that is one of them, or lies below
    // one, cannot be used.
    std::vector<std::string> files;
    BaseDirectory directory;
    std::string_view expected;
  };
  constexpr std::string_view kUnknown = "error: unknown path";
  // Dots are resolved in the text of the path, and climbing past the root stays there:
  // "/home/lan/../../../../etc" has two steps too many and still gives "/etc". A relative value
  // counts as unset and may fall back, but an absolute one that runs into a file gives the unknown
  // folder with no fallback: TMPDIR naming a file does not lead to "/tmp". The last case shows
  // that files are matched by whole path parts, since "/home/la" is a prefix of "/home/lan" only
  // as text.
  const Case cases[] = {
      {"relative home", "relative/home", {}, {}, {}, BaseDirectory::kAudio, kUnknown},
      {"relative home itself", "relative/home", {}, {}, {}, BaseDirectory::kHome, kUnknown},
      {"relative home, config", "./home", {}, {}, {}, BaseDirectory::kAppConfig, kUnknown},
      {"relative home, absolute variable stays",
       "relative/home",
       {{"XDG_CACHE_HOME", "/k"}},
       {},
       {},
       BaseDirectory::kCache,
       "/k"},
      {"home is a file",
       "/etc/hostname",
       {},
       {},
       {"/etc/hostname"},
       BaseDirectory::kAudio,
       kUnknown},
      {"home is a file, itself",
       "/etc/hostname",
       {},
       {},
       {"/etc/hostname"},
       BaseDirectory::kHome,
       kUnknown},
      {"home climbs", "/home/lan/../../etc", {}, {}, {}, BaseDirectory::kHome, "/etc"},
      {"home with dots",
       "/home/./lan//",
       {},
       {},
       {},
       BaseDirectory::kDocument,
       "/home/lan/Documents"},
      {"user folder climbs out of home",
       "/home/lan",
       {},
       {{UserFolder::kDownload, "/home/lan/../../../../etc"}},
       {},
       BaseDirectory::kDownload,
       "/etc"},
      {"user folder below a file",
       "/home/lan",
       {},
       {{UserFolder::kMusic, "/home/lan/notes.txt/Nhạc"}},
       {"/home/lan/notes.txt"},
       BaseDirectory::kAudio,
       kUnknown},
      {"runtime folder is a file",
       "/home/lan",
       {{"XDG_RUNTIME_DIR", "/run/user/1000"}},
       {},
       {"/run/user/1000"},
       BaseDirectory::kRuntime,
       kUnknown},
      {"data home below a file",
       "/home/lan",
       {{"XDG_DATA_HOME", "/etc/passwd/share"}},
       {},
       {"/etc/passwd"},
       BaseDirectory::kAppData,
       kUnknown},
      {"config home climbs",
       "/home/lan",
       {{"XDG_CONFIG_HOME", "/home/lan/../../../etc/./x/.."}},
       {},
       {},
       BaseDirectory::kAppConfig,
       "/etc/app.kelvora.desktop"},
      {"temporary folder is a file",
       "/home/lan",
       {{"TMPDIR", "/home/lan/tạm"}},
       {},
       {"/home/lan/tạm"},
       BaseDirectory::kTemp,
       kUnknown},
      {"a file beside is no matter",
       "/home/lan",
       {},
       {},
       {"/home/lan/Music.txt", "/home/la"},
       BaseDirectory::kAudio,
       "/home/lan/Music"},
  };
  for (const Case& c : cases) {
    // A fresh environment for each case, so that no variable or file carries over to the next.
    FakeEnvironment environment;
    environment.home_folder = c.home;
    environment.variables = c.variables;
    environment.user_folders = c.user_folders;
    environment.files = c.files;
    auto folder = resolve_folder(folder_table(Os::kLinux), c.directory, environment, kId);
    EXPECT_EQ(folder ? *folder : "error: " + folder.error().message, c.expected) << c.what;
  }
}

// Installed, the resources are in share/kelvora beside bin; a run from the build tree
// has them beside the executable. macOS always takes the bundle's Resources.
TEST(FolderTable, ResourceFolderFollowsTheExecutable) {
  struct Case {
    Os os;
    std::string_view executable;
    std::string_view expected;
  };
  // On Linux the folder holding the executable must be named exactly "bin" to lead to
  // share/kelvora: "/work/cabin" merely ends in those letters and is answered itself. The path is
  // normalised as well, so "/usr/./bin" counts as "/usr/bin". On macOS the last two parts are
  // replaced by Resources whatever they are called, so "/work/build/kelvora" gives
  // "/work/Resources".
  const Case cases[] = {
      {Os::kLinux, "/usr/bin/kelvora", "/usr/share/kelvora"},
      {Os::kLinux, "/opt/Kelvora Đức/bin/kelvora", "/opt/Kelvora Đức/share/kelvora"},
      {Os::kLinux, "/bin/kelvora", "/share/kelvora"},
      {Os::kLinux, "/work/kelvora/build/dev/kelvora", "/work/kelvora/build/dev"},
      {Os::kLinux, "/work/cabin/kelvora", "/work/cabin"},
      {Os::kLinux, "/kelvora", "/"},
      {Os::kLinux, "/usr/./bin/kelvora", "/usr/share/kelvora"},
      {Os::kMacos, "/Applications/K.app/Contents/MacOS/kelvora",
       "/Applications/K.app/Contents/Resources"},
      {Os::kMacos, "/work/build/kelvora", "/work/Resources"},
  };
  for (const Case& c : cases) {
    FakeEnvironment environment;
    environment.executable = std::string(c.executable);
    auto folder = resolve_folder(folder_table(c.os), BaseDirectory::kResource, environment, kId);
    // The next line reads the value, so a failed lookup has to end the test here.
    ASSERT_TRUE(folder.has_value()) << c.executable;
    EXPECT_EQ(*folder, c.expected) << c.executable;
  }

  FakeEnvironment environment;
  // The executable is itself a Result, and its error text is kept behind a prefix saying what
  // could not be read.
  environment.executable = base::fail("No such file or directory");
  EXPECT_EQ(resolve_folder(folder_table(Os::kLinux), BaseDirectory::kResource, environment, kId)
                .error()
                .message,
            "failed to read the location of the executable: No such file or directory");
  // A relative executable path is an error with a reason of its own, unlike a relative variable,
  // which is passed over for a fallback.
  environment.executable = "kelvora";
  EXPECT_EQ(resolve_folder(folder_table(Os::kLinux), BaseDirectory::kResource, environment, kId)
                .error()
                .message,
            "failed to read the location of the executable: it is not absolute");
}

}  // namespace
}  // namespace kelvora::platform
