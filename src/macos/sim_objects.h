#pragma once

// The objects behind the simulated layer's references. Internal to src/macos/sim_*.cpp. Fields of
// taps, sources and run loops are guarded by the window server's lock (sim_window_server.h);
// an event belongs to one thread at a time.

#include "macos/macos.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Strings and booleans are constants of the layer; releasing them does nothing.
enum class SimKind : std::uint8_t {
  string,
  boolean,
  event,
  mach_port,
  run_loop_source,
  dictionary
};

// Every reference handed out points at one of these, so CFRelease can tell what it frees.
struct SimObject {
  explicit constexpr SimObject(SimKind kind) : kind(kind) {}
  const SimKind kind;
};

// Only the layer's constants are strings; a view keeps them free of destructors, so threads
// that still run while the process exits never see them torn down.
struct SimString : SimObject {
  explicit constexpr SimString(std::string_view text) : SimObject(SimKind::string), text(text) {}
  const std::string_view text;
};

struct SimBoolean : SimObject {
  explicit constexpr SimBoolean(bool value) : SimObject(SimKind::boolean), value(value) {}
  const bool value;
};

struct SimDictionary : SimObject {
  SimDictionary() : SimObject(SimKind::dictionary) {}
  std::vector<std::pair<const void*, const void*>> pairs;
};

// Fields are kept by number; the layer knows no field beyond this count.
inline constexpr std::size_t sim_field_count = 128;

struct SimEvent : SimObject {
  SimEvent() : SimObject(SimKind::event) {}
  CGEventType type = kCGEventNull;
  CGEventFlags flags = 0;
  std::array<std::int64_t, sim_field_count> fields{};
};

struct SimMachPort : SimObject {
  SimMachPort() : SimObject(SimKind::mach_port) {}
  CGEventTapCallBack callback = nullptr;
  void* user_info = nullptr;
  CGEventMask mask = 0;
  bool enabled = true;
  bool valid = true;
  SimRunLoopSource* source = nullptr;
};

struct SimRunLoopSource : SimObject {
  SimRunLoopSource() : SimObject(SimKind::run_loop_source) {}
  SimMachPort* port = nullptr;
  SimRunLoop* loop = nullptr;
};

// A question to a tap's callback, answered on the tap's thread.
struct SimTapRequest {
  SimTapRequest(SimMachPort* port, CGEventType type, std::unique_ptr<SimEvent> event)
      : port(port), type(type), event(std::move(event)) {}
  SimMachPort* port;
  CGEventType type;
  std::unique_ptr<SimEvent> event;
  CGEventRef answer = nullptr;
  bool done = false;
};

struct SimRunLoop {
  std::vector<SimRunLoopSource*> sources;
  std::deque<std::shared_ptr<SimTapRequest>> queue;
  std::condition_variable wake;
  bool running = false;
};
