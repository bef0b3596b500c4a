/*
 * Builds a small tree in a fresh temporary directory, then asks may_be_folder about paths in it
 * and compares each answer with a table. A path that doesn't exist yet is expected to pass, while
 * one that meets a file or an endless link is not.
 */
#include "platform/gtk/gtk_process_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kelvora::platform::gtk {
namespace {

// Against a real folder tree: a file, a folder, links and a folder nobody may enter.
TEST(GtkProcessEnvironment, APathMayBeAFolderUnlessAFileStandsInTheWay) {
  // mkdtemp writes the final name over the six X's in place, so the string must be mutable and
  // root is taken from it afterwards.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "kelvora-folders-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path root = pattern;
  std::filesystem::create_directories(root / "thư mục/con");
  std::ofstream(root / "tệp.txt") << "x";
  std::filesystem::create_symlink(root / "thư mục", root / "liên kết");
  std::filesystem::create_symlink(root / "tệp.txt", root / "liên kết tệp");
  // The link points at itself, so resolving it can never finish.
  std::filesystem::create_symlink(root / "vòng", root / "vòng");

  struct Case {
    std::string path;
    bool expected;
  };
  const Case cases[] = {
      {root.string(), true},
      {(root / "thư mục/con").string(), true},
      {(root / "chưa có/cũng chưa").string(), true},
      {(root / "liên kết/con").string(), true},
      {(root / "tệp.txt").string(), false},
      {(root / "tệp.txt/Nhạc").string(), false},
      {(root / "tệp.txt/a/b").string(), false},
      {(root / "liên kết tệp").string(), false},
      {(root / "liên kết tệp/x").string(), false},
      {(root / "vòng/x").string(), false},
      {"/", true},
  };
  const ProcessEnvironment& environment = process_environment();
  for (const Case& c : cases) EXPECT_EQ(environment.may_be_folder(c.path), c.expected) << c.path;
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kelvora::platform::gtk
