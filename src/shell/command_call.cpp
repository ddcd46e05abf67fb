/*
 * Implements the responder's one-answer rule and the argument lookup of a command call. Only the
 * first of resolve_json or reject reaches the sink; later answers are dropped. Argument and state
 * errors are built here, so each one names the key or parameter and the command.
 */
#include "shell/command_call.h"

namespace tarrymark {

// answered_ is set before the sink runs, so an answer given from inside the sink is dropped too.
void Responder::resolve_json(std::string json_text) {
  if (answered_) return;
  answered_ = true;
  sink_(true, std::move(json_text));
}

void Responder::reject(std::string message) {
  if (answered_) return;
  answered_ = true;
  sink_(false, std::move(message));
}

// The pointer refers into the payload and lives as long as the call. A raw-bytes payload, a
// non-object payload and a missing key each give their own detail.
Result<const nlohmann::json*> CommandCall::arg_value(std::string_view key) const {
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
    return argument_error(key, "the arguments came as raw bytes instead of a JSON object");
  }
  const auto& object = std::get<nlohmann::json>(payload);
  if (!object.is_object()) return argument_error(key, "the arguments are not a JSON object");
  const auto found = object.find(std::string(key));
  if (found == object.end()) {
    return argument_error(key, "command " + name + " missing required key " + std::string(key));
  }
  return &*found;
}

Error CommandCall::argument_error(std::string_view key, std::string_view detail) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + name +
               "`: " + std::string(detail)};
}

Error CommandCall::missing_state_error(std::string_view parameter) const {
  return Error{"no managed state for parameter `" + std::string(parameter) + "` of command `" +
               name + "`"};
}

std::string command_not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

Result<std::string> read_string_argument(const nlohmann::json& value) {
  if (!value.is_string()) return Error{"invalid type: expected a string"};
  return value.get<std::string>();
}

}  // namespace tarrymark
