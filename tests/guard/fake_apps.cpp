/*
 * Test helpers that make temporary directories, write property lists and fake app bundles, and run
 * a process from a bundle's executable. A RunningApp writes an optional Info.plist and copies
 * /bin/sleep into Contents/MacOS. It then starts that copy as a ChildProcess, which sleeps 600 s
 * unless stop or the destructor kills it first.
 */
#include "guard/fake_apps.h"

#include "guard/wait_until.h"
#include "support/temp_home.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// The current environment, which posix_spawn passes on so the child inherits it.
extern char** environ;

namespace tarrymark::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp fills in the six Xs in place, so the pattern must be a mutable string; canonical then
  // resolves symlinks, so the stored path is the real one.
  std::string pattern = (fs::temp_directory_path() / "tarrymark-guard-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = fs::canonical(pattern).string();
}

TempDir::~TempDir() {
  // The error_code overload does not throw, which a destructor needs.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The caller owns the returned dictionary and must release it with plist_free.
plist_t string_dict(const std::map<std::string, std::string>& entries) {
  plist_t dict = plist_new_dict();
  for (const auto& [key, value] : entries) {
    plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
  }
  return dict;
}

// The serialised buffer is copied into the file and then released with the free function that
// matches its form.
void write_plist(const std::string& path, plist_t root, PlistForm form) {
  char* bytes = nullptr;
  uint32_t length = 0;
  if (form == PlistForm::xml) {
    plist_to_xml(root, &bytes, &length);
  } else {
    plist_to_bin(root, &bytes, &length);
  }
  // A null buffer means serialisation failed, and the throw comes before anything is written.
  if (bytes == nullptr) throw std::runtime_error("the property list could not be written");
  write_file(path, std::string(bytes, length));
  if (form == PlistForm::xml) {
    plist_to_xml_free(bytes);
  } else {
    plist_to_bin_free(bytes);
  }
}

void write_info_plist(const std::string& bundle, const std::map<std::string, std::string>& entries,
                      PlistForm form) {
  plist_t dict = string_dict(entries);
  write_plist(bundle + "/Contents/Info.plist", dict, form);
  plist_free(dict);
}

void install_executable(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  // The process only needs to run from the bundle's path, so a copy of sleep serves; overwriting
  // lets a bundle be prepared again.
  fs::copy_file("/bin/sleep", path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

ChildProcess::ChildProcess(const std::string& executable) {
  std::string seconds = "600";
  char* argv[] = {const_cast<char*>(executable.c_str()), seconds.data(), nullptr};
  // argv[0] is the path itself, and the single argument of 600 seconds keeps the process alive
  // beyond a test.
  if (::posix_spawn(&pid_, executable.c_str(), nullptr, nullptr, argv, environ) != 0) {
    throw std::runtime_error("could not start " + executable);
  }
  // Until the exec has happened, the child still shows this test's executable.
  const bool started = wait_until([&] {
    std::error_code error;
    // The exe link in /proc names the new image only once the exec has run.
    return fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error) == executable;
  });
  if (!started) throw std::runtime_error(executable + " did not start");
}

ChildProcess::~ChildProcess() {
  stop();
}

void ChildProcess::stop() {
  // stop sets pid_ to -1, which makes a second call do nothing, so the destructor may follow an
  // explicit stop.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Reaps the killed child, retrying whenever a signal interrupts the wait.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

namespace {

std::string prepared_executable(const std::string& folder, const std::string& file_name,
                                const std::optional<std::map<std::string, std::string>>& info) {
  // Info.plist is written only when info is given, so a bundle can also be made without one.
  const std::string bundle = folder + "/" + file_name + ".app";
  if (info) write_info_plist(bundle, *info);
  const std::string executable = bundle + "/Contents/MacOS/" + file_name;
  install_executable(executable);
  return executable;
}

}  // namespace

// process starts the file that prepared_executable has just written under the bundle.
RunningApp::RunningApp(const std::string& folder, const std::string& file_name,
                       const std::optional<std::map<std::string, std::string>>& info)
    : bundle(folder + "/" + file_name + ".app"),
      executable(prepared_executable(folder, file_name, info)),
      process(executable) {}

}  // namespace tarrymark::testing
