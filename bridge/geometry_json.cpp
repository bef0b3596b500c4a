/*
 * Copies window geometry into new JSON objects, member by member and without scaling, so the scale
 * factor is merely passed along. monitor_json builds its nested parts with position_json and
 * size_json, which means that a change to either also alters what pages read for monitors.
 */
#include "bridge/geometry_json.h"

namespace kelvora::bridge {

using base::json::Value;

Value position_json(const platform::Position& position) {
  Value out = Value::object();
  out.set("x", position.x);
  out.set("y", position.y);
  return out;
}

Value size_json(const platform::Size& size) {
  Value out = Value::object();
  out.set("width", size.width);
  out.set("height", size.height);
  return out;
}

Value pointer_json(const platform::PointerPosition& pointer) {
  Value out = Value::object();
  out.set("x", pointer.x);
  out.set("y", pointer.y);
  return out;
}

Value monitor_json(const platform::Monitor& monitor) {
  Value work_area = Value::object();
  work_area.set("position", position_json(monitor.work_area.position));
  work_area.set("size", size_json(monitor.work_area.size));
  Value out = Value::object();
  // The member is set even for a monitor without a name, so pages find null rather than a missing
  // key.
  out.set("name", monitor.name ? Value(*monitor.name) : Value(nullptr));
  out.set("size", size_json(monitor.geometry.size));
  out.set("position", position_json(monitor.geometry.position));
  out.set("workArea", std::move(work_area));
  out.set("scaleFactor", monitor.scale_factor);
  return out;
}

}  // namespace kelvora::bridge
