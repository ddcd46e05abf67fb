#pragma once

// One call of a command from a page, as the shell hands it to the program's command handler on
// the main thread. The responder takes exactly one answer.

#include "common/result.h"
#include "shell/shell_handle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarrymark {

class Responder {
 public:
  // ok: the body is JSON text; not ok: the body is an error text.
  using Sink = std::function<void(bool ok, std::string body)>;

  explicit Responder(Sink sink) : sink_(std::move(sink)) {}

  void resolve_json(std::string json_text);
  void reject(std::string message);
  bool answered() const { return answered_; }

 private:
  Sink sink_;
  bool answered_ = false;
};

using CommandPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

template <class T>
using ArgumentReader = std::function<Result<T>(const nlohmann::json&)>;

struct CommandCall {
  std::string name;
  CommandPayload payload;
  std::string window_label;
  ShellHandle app;
  Responder responder;

  // Finds `key` in the payload and reads it; the error names the key and the command.
  template <class T>
  Result<T> arg(std::string_view key, const ArgumentReader<T>& reader) const {
    auto value = arg_value(key);
    if (!value) return value.error();
    auto read = reader(*value.value());
    if (!read) return argument_error(key, read.error().message);
    return read;
  }

  // The managed value of type T, or the missing-state error naming the parameter and command.
  template <class T>
  Result<std::shared_ptr<T>> state(std::string_view parameter) const {
    if (auto value = app.state<T>()) return value;
    return missing_state_error(parameter);
  }

  Result<const nlohmann::json*> arg_value(std::string_view key) const;
  Error argument_error(std::string_view key, std::string_view detail) const;
  Error missing_state_error(std::string_view parameter) const;
};

// The program's command handler: answers and returns true for the commands it knows.
using CommandHandler = std::function<bool(CommandCall& call)>;

// The shell's answer for a name that no handler took.
std::string command_not_found_text(std::string_view name);

Result<std::string> read_string_argument(const nlohmann::json& value);

}  // namespace tarrymark
