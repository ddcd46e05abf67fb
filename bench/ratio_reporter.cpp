/*
 * Passes each batch of runs on to the console report, keeping each successful iteration run's
 * adjusted real time in nanoseconds by benchmark name; print_ratios then pairs each name ending in
 * "/bare" with the same name ending in "/on_tap_event".
 */
#include "ratio_reporter.h"

#include <cstdio>

namespace tarrymark::bench {

namespace {

constexpr std::string_view bare_suffix = "/bare";
constexpr std::string_view measured_suffix = "/on_tap_event";

double to_nanoseconds(double value, benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return value;
    case benchmark::kMicrosecond:
      return value * 1e3;
    case benchmark::kMillisecond:
      return value * 1e6;
    case benchmark::kSecond:
      return value * 1e9;
  }
  // A unit outside the four cases is returned unchanged.
  return value;
}

}  // namespace

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Aggregate rows and failed runs are left out; a later run under the same name overwrites the
    // earlier one.
    if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
    nanoseconds_[run.benchmark_name()] = to_nanoseconds(run.GetAdjustedRealTime(), run.time_unit);
  }
}

void RatioReporter::print_ratios() const {
  constexpr double bound = 1.5;
  for (const auto& [name, bare] : nanoseconds_) {
    if (name.size() < bare_suffix.size() ||
        name.compare(name.size() - bare_suffix.size(), bare_suffix.size(), bare_suffix) != 0) {
      continue;
    }
    const std::string family = name.substr(0, name.size() - bare_suffix.size());
    const auto measured = nanoseconds_.find(family + std::string(measured_suffix));
    // A pair without its measured half, or with a zero bare time, is skipped rather than divided
    // by.
    if (measured == nanoseconds_.end() || bare <= 0) continue;
    // For example 3.0 ns against a bare 2.0 ns gives 1.50, which counts as within, since the test
    // is <=.
    const double ratio = measured->second / bare;
    std::printf("%s: on_tap_event %.2f ns, bare callback %.2f ns, ratio %.2f (%s %.1f)\n",
                family.c_str(), measured->second, bare, ratio, ratio <= bound ? "within" : "above",
                bound);
  }
}

}  // namespace tarrymark::bench
