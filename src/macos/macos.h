/*
 * Gives the engine one set of Core Foundation, Quartz Event Services, Accessibility and
 * process-path names, whichever way it is built. On Apple builds the system headers supply
 * everything. Elsewhere it declares the same names over opaque Sim structs, so that every ref is a
 * plain pointer to a simulated object. The event, field, flag and tap constants are plain integers
 * that callers compare and combine by value. Callers follow the usual order: create a tap, wrap it
 * in a run-loop source, add that source to the current run loop, then run the loop.
 */
#pragma once

// The macOS services the engine calls. On macOS these are the system frameworks; elsewhere a
// simulated layer of ours with the same names stands in for them (src/macos/sim_*.cpp), and its
// test controls sit in sim_control.h. Every function here may be called from any thread.

#if defined(__APPLE__)
#include <ApplicationServices/ApplicationServices.h>
#include <libproc.h>
#else
#include <cstdint>
#include <sys/types.h>

// The structs are left incomplete here, so callers can only pass these pointers back into the
// functions below.
struct SimAllocator;
struct SimBoolean;
struct SimDictionary;
struct SimEvent;
struct SimEventSource;
struct SimEventTapProxy;
struct SimMachPort;
struct SimRunLoop;
struct SimRunLoopSource;
struct SimString;

// Core Foundation.
using CFTypeRef = const void*;
using CFIndex = long;
using CFAllocatorRef = const SimAllocator*;
using CFStringRef = const SimString*;
using CFBooleanRef = const SimBoolean*;
using CFDictionaryRef = const SimDictionary*;
using CFMachPortRef = SimMachPort*;
using CFRunLoopRef = SimRunLoop*;
using CFRunLoopSourceRef = SimRunLoopSource*;
using CFRunLoopMode = CFStringRef;

// The callback structs carry only a version; the simulated CFDictionaryCreate ignores them, as it
// does the allocator.
struct CFDictionaryKeyCallBacks {
  CFIndex version;
};
struct CFDictionaryValueCallBacks {
  CFIndex version;
};

// In the simulated layer the default allocator is a null pointer, and the booleans, modes and
// prompt key point to constant objects that CFRelease never frees.
extern const CFAllocatorRef kCFAllocatorDefault;
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
extern const CFRunLoopMode kCFRunLoopCommonModes;
extern const CFRunLoopMode kCFRunLoopDefaultMode;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

// Aborts on null; strings and booleans are left alone, events and dictionaries are deleted, and
// ports and run-loop sources go back to the window server.
void CFRelease(CFTypeRef object);
// Null for a negative count, or for a positive count with a missing array; otherwise it keeps each
// key and value pointer in order, without copying the objects they point to.
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex count, const CFDictionaryKeyCallBacks* key_callbacks,
                                   const CFDictionaryValueCallBacks* value_callbacks);
CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef allocator, CFMachPortRef port,
                                                 CFIndex order);
CFRunLoopRef CFRunLoopGetCurrent();
void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode);
// Runs the current thread's run loop until none of its sources is alive.
void CFRunLoopRun();

// Quartz Event Services.
using CGEventRef = SimEvent*;
using CGEventSourceRef = SimEventSource*;
using CGEventTapProxy = SimEventTapProxy*;
using CGEventType = std::uint32_t;
using CGEventField = std::uint32_t;
using CGEventFlags = std::uint64_t;
using CGEventMask = std::uint64_t;
using CGKeyCode = std::uint16_t;
using CGEventTapLocation = std::uint32_t;
using CGEventTapPlacement = std::uint32_t;
using CGEventTapOptions = std::uint32_t;
using CGEventTapCallBack = CGEventRef (*)(CGEventTapProxy proxy, CGEventType type, CGEventRef event,
                                          void* user_info);

// Types that a tap callback receives; the two disabled kinds arrive in place of an event when the
// system has switched the tap off.
inline constexpr CGEventType kCGEventNull = 0;
inline constexpr CGEventType kCGEventKeyDown = 10;
inline constexpr CGEventType kCGEventKeyUp = 11;
inline constexpr CGEventType kCGEventFlagsChanged = 12;
inline constexpr CGEventType kCGEventTapDisabledByTimeout = 0xFFFFFFFE;
inline constexpr CGEventType kCGEventTapDisabledByUserInput = 0xFFFFFFFF;

// Fields read and written through CGEventGetIntegerValueField and CGEventSetIntegerValueField.
inline constexpr CGEventField kCGKeyboardEventAutorepeat = 8;
inline constexpr CGEventField kCGKeyboardEventKeycode = 9;
inline constexpr CGEventField kCGEventTargetUnixProcessID = 40;
inline constexpr CGEventField kCGEventSourceUserData = 42;

// Single bits that CGEventGetFlags and CGEventSetFlags combine with OR.
inline constexpr CGEventFlags kCGEventFlagMaskAlphaShift = 0x10000;
inline constexpr CGEventFlags kCGEventFlagMaskShift = 0x20000;
inline constexpr CGEventFlags kCGEventFlagMaskControl = 0x40000;
inline constexpr CGEventFlags kCGEventFlagMaskAlternate = 0x80000;
inline constexpr CGEventFlags kCGEventFlagMaskCommand = 0x100000;
inline constexpr CGEventFlags kCGEventFlagMaskSecondaryFn = 0x800000;

inline constexpr CGEventTapLocation kCGHIDEventTap = 0;
inline constexpr CGEventTapLocation kCGSessionEventTap = 1;
inline constexpr CGEventTapPlacement kCGHeadInsertEventTap = 0;
inline constexpr CGEventTapOptions kCGEventTapOptionDefault = 0;

// Null without the Accessibility permission.
CFMachPortRef CGEventTapCreate(CGEventTapLocation location, CGEventTapPlacement placement,
                               CGEventTapOptions options, CGEventMask events_of_interest,
                               CGEventTapCallBack callback, void* user_info);
// A tap that is switched off, or is disabled by a timeout notice, stays off until it is enabled
// again.
void CGEventTapEnable(CFMachPortRef tap, bool enable);
bool CGEventTapIsEnabled(CFMachPortRef tap);

CGEventRef CGEventCreateKeyboardEvent(CGEventSourceRef source, CGKeyCode key, bool key_down);
CGEventFlags CGEventGetFlags(CGEventRef event);
void CGEventSetFlags(CGEventRef event, CGEventFlags flags);
std::int64_t CGEventGetIntegerValueField(CGEventRef event, CGEventField field);
void CGEventSetIntegerValueField(CGEventRef event, CGEventField field, std::int64_t value);
// The simulated layer records each event posted this way for its target process and passes it to
// any post sink set for that process.
void CGEventPostToPid(pid_t pid, CGEventRef event);

// Accessibility.
extern const CFStringRef kAXTrustedCheckOptionPrompt;
// Reads the current grant only, and never counts as a prompt request.
bool AXIsProcessTrusted();
// Returns the same grant as AXIsProcessTrusted; it counts a prompt request only when the options
// map the prompt key to kCFBooleanTrue.
bool AXIsProcessTrustedWithOptions(CFDictionaryRef options);

// Process information: the executable's path, its length in bytes, or 0 or less on failure.
int proc_pidpath(int pid, void* buffer, std::uint32_t buffer_size);
#endif
