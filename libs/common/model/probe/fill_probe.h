// The default-filling steps of request_defaults.h and the start-variable
// steps of start_variables.h behind a text interface, for the golden tests:
// each reads a record from JSON text, fills, stores or checks it and
// answers the record written again, the stored text or nothing (or
// "error: " and the error's text).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zevu::api::probe {

struct FillStep {
  std::string_view name;
  std::string (*fill)(std::string_view text);
};

std::span<const FillStep> FillSteps();

}  // namespace zevu::api::probe
