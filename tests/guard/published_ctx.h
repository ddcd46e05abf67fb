#pragma once

// The one Ctx of a test process, published in global_ctx with a recording shell, the way setup
// publishes it, and the running applications that keystrokes are aimed at.

#include "guard/ctx.h"
#include "guard/fake_apps.h"
#include "support/recording_backend.h"

#include <memory>

namespace tarrymark::testing {

struct Published {
  std::shared_ptr<Ctx> ctx;
  std::shared_ptr<RecordingBackend> backend;
};

// Publishes on first use.
Published& published();
// The references that published() and global_ctx keep; any more belong to running threads.
inline constexpr long idle_references = 2;

// Fresh settings and hold state, no pause, no tap, no records, once every thread of an earlier
// test that holds the context has ended. Hold numbers keep growing, so that a timer of an
// earlier hold can never match a new one.
void reset_published(Settings settings);

// Running applications to aim keystrokes at.
struct TargetApps {
  TargetApps();
  TempDir dir;
  RunningApp guarded;   // com.example.guarded, named "Guarded"
  RunningApp finder;    // com.apple.finder
  RunningApp excluded;  // com.example.excluded, on the exclusion list of guard_settings()
  RunningApp own_app;   // this program's own identifier
};
TargetApps& target_apps();

inline constexpr const char* excluded_bundle_id = "com.example.excluded";
Settings guard_settings(std::uint64_t delay_ms);

}  // namespace tarrymark::testing
