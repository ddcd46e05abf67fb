#pragma once

// Application bundles on disk with real running processes, for identifying targets.

#include <map>
#include <optional>
#include <plist/plist.h>
#include <string>
#include <sys/types.h>

namespace tarrymark::testing {

// A fresh temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Resolved, so that it compares equal to the kernel's view of an executable's path.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

enum class PlistForm { xml, binary };

// A dictionary of string values; the caller frees it with plist_free.
plist_t string_dict(const std::map<std::string, std::string>& entries);
// Writes the property list to path in that form (creating the folders).
void write_plist(const std::string& path, plist_t root, PlistForm form);
// bundle/Contents/Info.plist with these string entries.
void write_info_plist(const std::string& bundle, const std::map<std::string, std::string>& entries,
                      PlistForm form = PlistForm::xml);

// Installs a copy of a small system program at path, creating the folders.
void install_executable(const std::string& path);

// A process running the executable at path (a copy of sleep) until it is stopped.
class ChildProcess {
 public:
  explicit ChildProcess(const std::string& executable);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Kills and reaps it; its pid then names no process.
  void stop();

 private:
  pid_t pid_ = -1;
};

// A bundle folder/<file_name>.app, with an Info.plist of these entries when given, whose
// executable Contents/MacOS/<file_name> runs.
struct RunningApp {
  RunningApp(const std::string& folder, const std::string& file_name,
             const std::optional<std::map<std::string, std::string>>& info);
  std::string bundle;
  std::string executable;
  ChildProcess process;
};

}  // namespace tarrymark::testing
