#pragma once

#include <string_view>

namespace kelvora::bridge {

// Page globals shared by the page scripts and the event commands: the function
// the shell calls to deliver an event, and the table of the page's listeners.
inline constexpr std::string_view kListenersFunctionName =
    "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObjectName =
    "__internal_unstable_listeners_object_id__";

}  // namespace kelvora::bridge
