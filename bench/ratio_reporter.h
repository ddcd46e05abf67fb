#pragma once

// The console report, followed by each measured callback's time beside the bare callback's and
// their ratio. Benchmarks pair up by name: ".../bare" with ".../on_tap_event".

#include <benchmark/benchmark.h>
#include <map>
#include <string>

namespace tarrymark::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // Prints one line per pair, with whether it stays within 1.5 times the bare callback.
  void print_ratios() const;

 private:
  std::map<std::string, double> nanoseconds_;  // real time per iteration, by benchmark name
};

}  // namespace tarrymark::bench
