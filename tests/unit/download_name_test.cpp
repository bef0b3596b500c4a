/*
 * Checks how a suggested file name is reduced to its last path component and numbered until no
 * existing file has that path.
 */
#include "platform/download_name.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvora::platform {
namespace {

TEST(DownloadName, NeverPicksAnExistingFile) {
  const std::set<std::string> taken = {"/d/lesson.pdf", "/d/lesson (1).pdf", "/d/notes",
                                       "/d/a.tar.gz"};
  auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
  struct Case {
    const char* suggested;
    const char* expected;
  };
  // lesson.pdf and its (1) are both taken, so it gets (2). The number goes before the first dot,
  // as in a (1).tar.gz, and a name with nothing usable left becomes download.
  const Case cases[] = {
      {"lesson.pdf", "/d/lesson (2).pdf"},
      {"notes", "/d/notes (1)"},
      {"a.tar.gz", "/d/a (1).tar.gz"},
      {"new.txt", "/d/new.txt"},
      {"../../etc/passwd", "/d/passwd"},
      {"..\\x.txt", "/d/x.txt"},
      {"", "/d/download"},
      {"..", "/d/download"},
      {".bashrc", "/d/bashrc"},
      {"a\nb.txt", "/d/ab.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unique_download_path("/d", c.suggested, exists), c.expected) << c.suggested;
  }
  EXPECT_EQ(unique_download_path("/d/", "x", exists), "/d/x");
}

}  // namespace
}  // namespace kelvora::platform
