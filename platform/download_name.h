#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kelvora::platform {

// The file name a download is saved under in `folder`: the suggested name reduced
// to a plain file name, then "name (1).ext", "name (2).ext", ... until `exists`
// says the path is free, so that no existing file is overwritten.
std::string unique_download_path(std::string_view folder, std::string_view suggested,
                                 const std::function<bool(const std::string&)>& exists);

}  // namespace kelvora::platform
