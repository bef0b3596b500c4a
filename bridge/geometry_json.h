#pragma once

#include "base/json.h"
#include "platform/window_geometry.h"

namespace kelvora::bridge {

// Window-system geometry as pages receive it, in physical pixels:
//   position  {"x", "y"}           integers
//   size      {"width", "height"}  integers
//   pointer   {"x", "y"}           numbers (the pointer may sit between pixels)
//   monitor   {"name": string or null, "size", "position",
//              "workArea": {"position", "size"}, "scaleFactor": number}
base::json::Value position_json(const platform::Position& position);
base::json::Value size_json(const platform::Size& size);
base::json::Value pointer_json(const platform::PointerPosition& pointer);
base::json::Value monitor_json(const platform::Monitor& monitor);

}  // namespace kelvora::bridge
