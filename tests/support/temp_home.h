#pragma once

#include <string>

namespace tarrymark::testing {

// A fresh temporary folder set as HOME for the life of the object; the old HOME comes back after.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return path_; }
  // The settings file path under this home.
  std::string settings_path() const;

 private:
  std::string path_;
  std::string old_home_;
  bool had_home_ = false;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

}  // namespace tarrymark::testing
