#include "bridge/geometry_json.h"

namespace kelvora::bridge {

using base::json::Value;

namespace {

// A point as pages know it, whole pixels or not.
template <class Point>
Value point_json(const Point& point) {
  Value out = Value::object();
  out.set("x", point.x);
  out.set("y", point.y);
  return out;
}

}  // namespace

Value position_json(const platform::Position& position) { return point_json(position); }

Value size_json(const platform::Size& size) {
  Value out = Value::object();
  out.set("width", size.width);
  out.set("height", size.height);
  return out;
}

Value pointer_json(const platform::PointerPosition& pointer) { return point_json(pointer); }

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
