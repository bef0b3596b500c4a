#pragma once

#include <webkit2/webkit2.h>

namespace kelvora::platform::gtk {

// Downloads of this web context go to the user's Downloads folder under their
// suggested name, never over an existing file.
void save_downloads_to_the_downloads_folder(WebKitWebContext* context);

}  // namespace kelvora::platform::gtk
