#pragma once

#include <string_view>

// The texts of bridge/scripts/*.js, built into the library (see bridge/CMakeLists.txt).
namespace kelvora::bridge::scripts {

extern const std::string_view kInternals;
extern const std::string_view kTransportClient;
extern const std::string_view kProcessIpcMessage;
extern const std::string_view kMetadata;
extern const std::string_view kBundle;
extern const std::string_view kFreezePrototype;
extern const std::string_view kPattern;
extern const std::string_view kIpcPattern;
extern const std::string_view kCore;
extern const std::string_view kEventDispatcher;
extern const std::string_view kPath;
extern const std::string_view kEventService;
extern const std::string_view kUnregisterListener;
extern const std::string_view kListen;
extern const std::string_view kDrag;
extern const std::string_view kPrint;
extern const std::string_view kZoom;
extern const std::string_view kWindowMessage;
extern const std::string_view kMouseButton;
extern const std::string_view kNotification;
extern const std::string_view kAudioRecorder;

}  // namespace kelvora::bridge::scripts
