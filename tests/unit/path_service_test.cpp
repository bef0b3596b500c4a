/*
 * Sends path commands to a service as JSON payloads and compares the answer text character for
 * character. A fixture attaches a fake environment to a context and initialises a Linux service
 * with that context. Tests then change the environment's fields and call commands, so the folder
 * answers have to come from the environment as it stands at call time, not from a copy taken
 * during initialisation. Tables of cases cover the arithmetic, the refused arguments and the
 * resource folder. Further services, built inside single tests, show what changes on macOS or with
 * no environment attached.
 */
#include "bridge/path_service.h"

#include <gtest/gtest.h>

#include "base/lexical_path.h"
#include "bridge/service_page_scripts.h"
#include "tests/support/command_calls.h"
#include "tests/support/fake_environment.h"
#include "tests/support/fake_platform.h"

namespace kelvora::bridge {
namespace {

using platform::Os;
using testing::FakeEnvironment;

// GoogleTest builds a new fixture for each test, so folders and variables set in one test do not
// carry over to the next. The environment is attached before the service is initialised.
struct PathServiceTest : ::testing::Test {
  PathServiceTest() {
    context.attach(environment);
    initialise(service);
  }

  // Runs one command of `target` and returns its answer: the JSON text, or "error: "
  // and the error text for a rejection.
  static std::string call(PathService& target, const std::string& command,
                          const std::string& payload) {
    // An answer has two layers: `taken` says whether the service recognised the command, and `ok`
    // is empty until an answer arrives, then tells success from rejection. The placeholder text
    // keeps an empty `ok` from being dereferenced and makes the caller's comparison fail with a
    // readable value.
    auto answer = testing::call_service(target, command, payload);
    EXPECT_TRUE(answer.taken) << command;
    if (!answer.ok) return "<no answer>";
    return *answer.ok ? answer.text : "error: " + answer.text;
  }

  std::string call(const std::string& command, const std::string& payload) {
    return call(service, command, payload);
  }

  // Services passed here share the fixture's context, so a second one, such as the macOS service
  // below, reads the same fake environment.
  void initialise(PathService& target) {
    EXPECT_TRUE(target.initialise(context, base::json::Value()).has_value());
  }

  // Declaration order matters. The context is constructed from the views and the task pool, so
  // both must come before it, and the service comes last so that it is destroyed before everything
  // it was initialised with.
  FakeEnvironment environment;
  testing::FakeWebViews views;
  base::TaskPool tasks{1};
  ServiceContext context{views, tasks};
  // The platform is a constructor argument, so the rules of one system can be tested on another.
  PathService service{Os::kLinux, "app.kelvora.desktop"};
};

// The arithmetic commands as a page sends them. The current directory is
// "/home/lan/bài tập".
TEST_F(PathServiceTest, PathArithmetic) {
  // `answer` is the text `call` returns: a JSON string keeps its quotes, while a rejection has
  // none. In the `normalize` rows a ".." with nothing left to remove is dropped, so "../../x/.."
  // becomes empty, yet a path that is just "." or ".." stays as it is. A trailing "/" is kept,
  // which is why "a/../" must give "./": the bare "/" would be the root.
  struct Case {
    const char* command;
    const char* payload;
    const char* answer;
  };
  // `join` glues its elements, so "/b" after "a" gives "a/b". `resolve` instead starts again at an
  // absolute element: "x", "/etc", "..", "y" goes to "/etc", back to "/", then to "/y". The
  // current directory is three levels deep, so five ".." steps also show that climbing stops at
  // the root.
  const Case cases[] = {
      {"normalize", R"({"path":"a/./b/../c"})", R"("a/c")"},
      {"normalize", R"({"path":"../a"})", R"("a")"},
      {"normalize", R"({"path":"/../a"})", R"("/a")"},
      {"normalize", R"({"path":"a/b/"})", R"("a/b/")"},
      {"normalize", R"({"path":""})", R"("")"},
      {"normalize", R"({"path":"."})", R"(".")"},
      {"normalize", R"({"path":".."})", R"("..")"},
      {"normalize", R"({"path":"a/.."})", R"("")"},
      {"normalize", R"({"path":"../../x/.."})", R"("")"},
      {"normalize", R"({"path":"//Tài liệu//./bài 1/"})", R"("/Tài liệu/bài 1/")"},
      // A relative path never turns into the root, and the root keeps one "/".
      {"normalize", R"({"path":"./"})", R"("./")"},
      {"normalize", R"({"path":"../"})", R"("../")"},
      {"normalize", R"({"path":"a/../"})", R"("./")"},
      {"normalize", R"({"path":"/"})", R"("/")"},
      {"normalize", R"({"path":"/../"})", R"("/")"},
      // "\" is a character of a name here, not a separator.
      {"normalize", R"({"path":"a\\/b\\"})", R"("a\\/b\\")"},

      {"join", R"({"paths":["a","b/"]})", R"("a/b")"},
      {"join", R"({"paths":[]})", R"(".")"},
      {"join", R"({"paths":["..",".."]})", R"(".")"},
      {"join", R"({"paths":["a","/b"]})", R"("a/b")"},
      {"join", R"({"paths":["/","..","etc"]})", R"("/etc")"},
      {"join", R"({"paths":["","a",""]})", R"("a")"},
      {"join", R"({"paths":["a\\","b"]})", R"("a\\/b")"},

      {"resolve", R"({"paths":[]})", R"("/home/lan/bài tập")"},
      {"resolve", R"({"paths":["a","../b/"]})", R"("/home/lan/bài tập/b")"},
      {"resolve", R"({"paths":["x","/etc","..","y"]})", R"("/y")"},
      {"resolve", R"({"paths":["../../../../.."]})", R"("/")"},
      {"resolve", R"({"paths":["",".",""]})", R"("/home/lan/bài tập")"},

      {"dirname", R"({"path":"/x/report.pdf"})", R"("/x")"},
      {"dirname", R"({"path":"a//b/./c"})", R"("a/b")"},
      {"dirname", R"({"path":"a/b/"})", R"("a")"},
      {"dirname", R"({"path":"/a"})", R"("/")"},
      {"dirname", R"({"path":"a"})", R"("")"},
      {"dirname", R"({"path":"./a"})", R"(".")"},
      {"dirname", R"({"path":"/"})", "error: path does not have a parent"},
      {"dirname", R"({"path":""})", "error: path does not have a parent"},

      {"extname", R"({"path":"c.txt"})", R"("txt")"},
      {"extname", R"({"path":"archive.tar.gz"})", R"("gz")"},
      {"extname", R"({"path":"/x/.hidden.txt"})", R"("txt")"},
      {"extname", R"({"path":"..a"})", R"("a")"},
      {"extname", R"({"path":"a."})", R"("")"},
      {"extname", R"({"path":"bài.tập/"})", R"("tập")"},
      {"extname", R"({"path":".profile"})", "error: path does not have an extension"},
      {"extname", R"({"path":"a.b/c"})", "error: path does not have an extension"},
      {"extname", R"({"path":"a.b/.."})", "error: path does not have an extension"},
      {"extname", R"({"path":"/"})", "error: path does not have an extension"},

      {"basename", R"({"path":"/x/report.pdf","ext":".pdf"})", R"("report")"},
      {"basename", R"({"path":"/x/report.pdf","ext":"doc"})", R"("report.pdf")"},
      {"basename", R"({"path":"/x/report.pdf","ext":null})", R"("report.pdf")"},
      {"basename", R"({"path":"a/b/"})", R"("b")"},
      {"basename", R"({"path":"a/."})", R"("a")"},
      {"basename", R"({"path":"/"})", "error: path does not have a basename"},
      {"basename", R"({"path":".."})", "error: path does not have a basename"},
      {"basename", R"({"path":"a/.."})", "error: path does not have a basename"},
      {"basename", R"({"path":"."})", "error: path does not have a basename"},

      {"is_absolute", R"({"path":"/a"})", "true"},
      {"is_absolute", R"({"path":"a/b"})", "false"},
      {"is_absolute", R"({"path":""})", "false"},
      {"is_absolute", R"({"path":"\\a"})", "false"},
  };
  // `dirname`, `extname` and `basename` look at the last real component, so a trailing "/" or "/."
  // is ignored. A leading dot alone starts no extension: ".profile" is an error, while "a." has an
  // empty one. `basename` removes `ext` as given, dot included.
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.command, c.payload), c.answer) << c.command << " " << c.payload;
  }
}

TEST_F(PathServiceTest, ArgumentsAreRefusedWithTheInvalidArgsText) {
  struct Case {
    const char* command;
    const char* payload;
    const char* answer;
  };
  // The number must fit 16 bits before it is compared with the list of directories, hence the two
  // different texts. 65547 is 65536 + 11, so a conversion that wrapped would turn it into the
  // valid directory 11. 0 and 24 sit just outside the accepted range.
  const Case cases[] = {
      {"resolve_directory", R"({"directory":24})",
       "error: invalid args `directory` for command `resolve_directory`: invalid value: 24, "
       "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, "
       "21, 22, 23"},
      {"resolve_directory", R"({"directory":0,"path":"x"})",
       "error: invalid args `directory` for command `resolve_directory`: invalid value: 0, "
       "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, "
       "21, 22, 23"},
      {"resolve_directory", R"({"directory":65547})",
       "error: invalid args `directory` for command `resolve_directory`: invalid value: integer "
       "`65547`, expected u16"},
      {"resolve_directory", R"({"directory":"14"})",
       "error: invalid args `directory` for command `resolve_directory`: invalid type: string "
       "\"14\", expected u16"},
      {"resolve_directory", R"({"path":"x"})",
       "error: invalid args `directory` for command `resolve_directory`: command "
       "resolve_directory missing required key directory"},
      {"resolve_directory", R"({"directory":14,"path":["x"]})",
       "error: invalid args `path` for command `resolve_directory`: invalid type: sequence, "
       "expected a string"},
      {"join", R"({"paths":"a/b"})",
       "error: invalid args `paths` for command `join`: invalid type: string \"a/b\", expected a "
       "sequence"},
      {"resolve", R"({"paths":["a",1]})",
       "error: invalid args `paths` for command `resolve`: invalid type: integer `1`, expected a "
       "string"},
      {"basename", R"({"path":"a","ext":1})",
       "error: invalid args `ext` for command `basename`: invalid type: integer `1`, expected a "
       "string"},
      {"is_absolute", R"({})",
       "error: invalid args `path` for command `is_absolute`: command is_absolute missing "
       "required key path"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.command, c.payload), c.answer) << c.command << " " << c.payload;
  }
  // An unknown command is left untaken rather than rejected. This goes past the `call` helper,
  // which would report that as a failure.
  EXPECT_FALSE(testing::call_service(service, "home_dir").taken);
}

TEST_F(PathServiceTest, ResolveDirectoryAppendsThePath) {
  // The variable replaces the default data folder, and the identifier is added below it. The
  // page's path is then appended without normalising, so "bài/../1.txt" keeps its "..".
  environment.variables = {{"XDG_DATA_HOME", "/home/lan/dữ liệu"}};
  EXPECT_EQ(call("resolve_directory", R"({"directory":14})"),
            R"("/home/lan/dữ liệu/app.kelvora.desktop")");
  EXPECT_EQ(call("resolve_directory", R"({"directory":14,"path":null})"),
            R"("/home/lan/dữ liệu/app.kelvora.desktop")");
  EXPECT_EQ(call("resolve_directory", R"({"directory":14,"path":"bài/../1.txt"})"),
            R"("/home/lan/dữ liệu/app.kelvora.desktop/bài/../1.txt")");
  // An absolute path replaces the folder entirely. An empty one, in the next check, adds no
  // trailing "/".
  EXPECT_EQ(call("resolve_directory", R"({"directory":6,"path":"/etc/hosts"})"), R"("/etc/hosts")");
  EXPECT_EQ(call("resolve_directory", R"({"directory":21,"path":""})"), R"("/home/lan")");
  // A directory with no folder is an error even when a path is given; the path does not stand in
  // for it.
  EXPECT_EQ(call("resolve_directory", R"({"directory":22,"path":"x"})"), "error: unknown path");

  PathService macos{Os::kMacos, "app.kelvora.desktop"};
  initialise(macos);
  EXPECT_EQ(call(macos, "resolve_directory", R"({"directory":19})"), "error: unknown path");
  EXPECT_EQ(call(macos, "resolve_directory", R"({"directory":17,"path":"a.log"})"),
            R"("/home/lan/Library/Logs/app.kelvora.desktop/a.log")");
}

// Whatever a page sends, the answer for the resource folder stays inside it, even
// once a later step normalises it.
TEST_F(PathServiceTest, ResourcePathsCannotLeaveTheResourceFolder) {
  // The expected folder follows from the executable's place: "bin" is swapped for its sibling
  // "share".
  environment.executable = "/opt/kelvora/bin/kelvora";
  const std::string folder = "/opt/kelvora/share/kelvora";
  struct Case {
    const char* path;
    const char* below;
  };
  // A leading "/" becomes "_root_" and each ".." becomes "_up_", without cancelling the component
  // before it: "a/../../b" gives "a/_up_/_up_/b". With no ".." left, later normalising has nothing
  // to climb with. Empty and "." parts vanish, and "\" stays part of a name on Linux.
  const Case cases[] = {
      {"/", "/_root_"},
      {"..", "/_up_"},
      {"../x", "/_up_/x"},
      {"../../etc/passwd", "/_up_/_up_/etc/passwd"},
      {"a/../../b", "/a/_up_/_up_/b"},
      {"/etc/../..//passwd", "/_root_/etc/_up_/_up_/passwd"},
      {"./ảnh/./logo.png/", "/ảnh/logo.png"},
      {"..\\..\\x", "/..\\..\\x"},
      {"", ""},
      {".", ""},
  };
  for (const Case& c : cases) {
    // The payload is built as a value so that the writer escapes the backslashes in the paths.
    base::json::Value payload = base::json::Value::object();
    payload.set("directory", 11);
    payload.set("path", c.path);
    const std::string answer = call("resolve_directory", base::json::write(payload));
    // Stops the test on a mismatch, because the next line parses the answer and an error text is
    // not JSON.
    ASSERT_EQ(answer, base::json::write(base::json::Value(folder + c.below))) << c.path;
    const std::string path = base::json::parse(answer).value().as_string();
    const std::string normal = base::normalize_lexically(path);
    // The "/" after the folder matters: a plain prefix test would also accept a sibling such as
    // "/opt/kelvora/share/kelvora2".
    EXPECT_TRUE(normal == folder || normal.starts_with(folder + "/")) << c.path;
  }
}

// A folder or current directory whose bytes are not UTF-8 is refused, not mangled.
TEST_F(PathServiceTest, FoldersThatAreNotUtf8AreErrors) {
  // Each stray byte shows up as one U+FFFD in the error text. The hex escapes end where they
  // should because the next character is not a hex digit; a letter from a to f there would be read
  // as part of the escape.
  environment.home_folder = "/home/caf\xE9";
  environment.user_folders = {{platform::UserFolder::kDocuments, "/home/lan/T\xC3i li\xEBu"}};
  environment.variables = {{"TMPDIR", "/tmp/\xFF"}};
  environment.current = std::string("/home/\xC0\xAF");
  EXPECT_EQ(call("resolve_directory", R"({"directory":21})"),
            "error: the path `/home/caf\uFFFD` is not valid UTF-8");
  // The reported path includes the cache folder and the identifier but not "x", so the check runs
  // on the finished folder before the page's path is appended.
  EXPECT_EQ(call("resolve_directory", R"({"directory":16,"path":"x"})"),
            "error: the path `/home/caf\uFFFD/.cache/app.kelvora.desktop` is not valid UTF-8");
  EXPECT_EQ(call("resolve_directory", R"({"directory":6})"),
            "error: the path `/home/lan/T\uFFFDi li\uFFFDu` is not valid UTF-8");
  EXPECT_EQ(call("resolve_directory", R"({"directory":12})"),
            "error: the path `/tmp/\uFFFD` is not valid UTF-8");
  EXPECT_EQ(call("resolve", R"({"paths":["a"]})"),
            "error: failed to read current dir: the path `/home/\uFFFD\uFFFD` is not valid UTF-8");
  // An absolute element needs no current directory.
  EXPECT_EQ(call("resolve", R"({"paths":["a","/b"]})"), R"("/b")");

  // The field can hold a failure as well as a path. Its text follows the same "failed to read
  // current dir" prefix as the encoding error.
  environment.current = base::fail("No such file or directory");
  EXPECT_EQ(call("resolve", R"({"paths":["a"]})"),
            "error: failed to read current dir: No such file or directory");
}

TEST_F(PathServiceTest, WithoutAnEnvironmentOnlyTheArithmeticAnswers) {
  testing::FakeWebViews no_views;
  // This context has no environment attached, and initialising with it must still succeed.
  ServiceContext bare{no_views, tasks};
  PathService detached{Os::kLinux, "app.kelvora.desktop"};
  ASSERT_TRUE(detached.initialise(bare, base::json::Value()).has_value());
  EXPECT_EQ(call(detached, "resolve_directory", R"({"directory":21})"),
            "error: the process environment is not attached for command `resolve_directory`");
  // Arguments are checked before the environment, so a bad directory gets the argument error here
  // too.
  EXPECT_TRUE(call(detached, "resolve_directory", R"({"directory":99})")
                  .starts_with("error: invalid args `directory`"));
  EXPECT_EQ(call(detached, "join", R"({"paths":["a","b"]})"), R"("a/b")");
  EXPECT_EQ(detached.page_script(), path_page_script());
}

}  // namespace
}  // namespace kelvora::bridge
