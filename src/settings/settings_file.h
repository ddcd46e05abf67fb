#pragma once

#include "common/result.h"
#include "settings/settings.h"

#include <string>

namespace tarrymark {

// `HOME` when set and not empty, else the account's home folder.
Result<std::string> home_folder();
// home/Library/Application Support/<application identifier>
Result<std::string> app_support_folder();
// app_support_folder()/settings.json
Result<std::string> settings_file_path();

// True when the settings file's metadata cannot be read, whatever the reason.
bool is_first_run(const std::string& settings_path);

// Never fails: any read or parse problem gives the defaults.
Settings load_settings(const std::string& settings_path);

// Reports nothing; a failed save leaves the previous file as it was.
void save_settings(const Settings& settings, const std::string& settings_path);

}  // namespace tarrymark
