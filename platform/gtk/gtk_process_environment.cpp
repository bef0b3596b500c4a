/*
 * Answers questions about the process's surroundings from GLib, /proc and the file system. What is
 * not set comes back as an empty optional, while a failed lookup of the program or the working
 * directory carries the system's error text. The one object behind process_environment() has no
 * state of its own, so calls need no order.
 */
#include "platform/gtk/gtk_process_environment.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace kelvora::platform::gtk {

namespace {

GUserDirectory glib_user_directory(UserFolder folder) {
  switch (folder) {
    case UserFolder::kDesktop:
      return G_USER_DIRECTORY_DESKTOP;
    case UserFolder::kDocuments:
      return G_USER_DIRECTORY_DOCUMENTS;
    case UserFolder::kDownload:
      return G_USER_DIRECTORY_DOWNLOAD;
    case UserFolder::kMusic:
      return G_USER_DIRECTORY_MUSIC;
    case UserFolder::kPictures:
      return G_USER_DIRECTORY_PICTURES;
    case UserFolder::kPublicShare:
      return G_USER_DIRECTORY_PUBLIC_SHARE;
    case UserFolder::kTemplates:
      return G_USER_DIRECTORY_TEMPLATES;
    case UserFolder::kVideos:
      return G_USER_DIRECTORY_VIDEOS;
  }
  // The switch covers the listed folders without a default; a value outside them ends up here as
  // the desktop.
  return G_USER_DIRECTORY_DESKTOP;
}

class GtkProcessEnvironment final : public ProcessEnvironment {
 public:
  std::optional<std::string> variable(std::string_view name) const override {
    // The copy gives g_getenv the terminating null that a string_view need not have. A variable
    // set to nothing returns an empty string, not nullopt.
    const char* value = g_getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::optional<std::string> home() const override {
    const char* home = g_get_home_dir();
    if (home == nullptr || *home == '\0') return std::nullopt;
    return std::string(home);
  }

  std::optional<std::string> user_folder(UserFolder folder) const override {
    const char* path = g_get_user_special_dir(glib_user_directory(folder));
    if (path == nullptr) return std::nullopt;
    return std::string(path);
  }

  base::Result<std::string> executable_path() const override {
    std::error_code error;
    // The link names the running binary itself, so the answer does not depend on argv[0], PATH or
    // the working directory.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return base::fail(error.message());
    return program.string();
  }

  base::Result<std::string> current_directory() const override {
    std::error_code error;
    std::filesystem::path here = std::filesystem::current_path(error);
    if (error) return base::fail(error.message());
    return here.string();
  }

  // The nearest part of the path that exists decides: it must be a folder.
  bool may_be_folder(std::string_view path) const override {
    std::string part(path);
    for (;;) {
      struct stat info {};
      if (::stat(part.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
      // ENOTDIR: a part of the way is a file; ELOOP: the links lead nowhere.
      if (errno == ENOTDIR || errno == ELOOP) return false;
      // Unreadable on the way (EACCES): there is no telling, and no reason to refuse.
      if (errno != ENOENT) return true;
      // Drops the last component and tries again. With only /home/ann existing, /home/ann/new/deep
      // shrinks to /home/ann/new, then to /home/ann, whose kind decides. When no parent is left to
      // cut to, as with a plain relative name or a path just under the root, nothing speaks
      // against a folder.
      const std::size_t slash = part.rfind('/');
      if (slash == std::string::npos || slash == 0) return true;
      part.resize(slash);
    }
  }
};

}  // namespace

const ProcessEnvironment& process_environment() noexcept {
  // Built on the first call, which C++ makes safe across threads; the reference stays good until
  // the process exits.
  static const GtkProcessEnvironment environment;
  return environment;
}

}  // namespace kelvora::platform::gtk
