// The backend's command line, read with Go's flag grammar: "-name value",
// "-name=value", the same with two dashes; "--" or the first argument that is
// not a flag ends the flags; "-h" and "-help" ask for the usage text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zevu::launcher {

struct Flags {
  std::string db_path;           // -db-path
  std::string workflow_db_path;  // -workflow-db-path
  std::string drivers_path;      // -drivers-path
  std::string log_level;         // -log-level
  std::vector<std::string> rest; // arguments after the flags
};

struct FlagParse {
  enum class Outcome { kOk, kHelp, kError };
  Outcome outcome = Outcome::kOk;
  Flags flags;
  // The parser's message when outcome is kError
  // ("flag provided but not defined: -x").
  std::string message;
};

// Parses `args` (program name excluded).
FlagParse ParseFlags(const std::vector<std::string>& args);

// "Usage of <program>:" and one entry per flag, in name order.
std::string Usage(std::string_view program);

}  // namespace zevu::launcher
