#pragma once

// What a hold does to the indicator, as the recording shell writes it down.

#include <initializer_list>
#include <string>
#include <vector>

namespace tarrymark::testing {

using Ops = std::vector<std::string>;

inline const Ops hold_start = {"emit overlay charge-start", "center overlay", "show overlay"};
inline const Ops hold_cancel = {"emit overlay charge-cancel", "hide overlay"};
inline const Ops hold_fire = {"emit overlay charge-fire", "hide overlay"};

inline Ops join(std::initializer_list<Ops> parts) {
  Ops all;
  for (const Ops& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace tarrymark::testing
