/*
 * Turns the argument list into a FlagParse and prints the usage text, both driven by one table of
 * flag names, target fields and help texts. Parsing walks the arguments from left to right and
 * stops at the first error, help request or non-flag.
 */
#include "apps/zevu/launcher/flags.h"

#include <array>

namespace zevu::launcher {
namespace {

struct FlagDef {
  std::string_view name;
  // A pointer to the member of Flags that receives the value, so a new flag needs a field and a
  // table entry but no new branch in the parser.
  std::string Flags::*field;
  std::string_view help;
};

// In name order, as the usage text lists them.
const std::array<FlagDef, 4>& Defs() {
  static const std::array<FlagDef, 4> kDefs = {{
      {"db-path", &Flags::db_path,
       "path to SQLite database file (overrides database.dsn from config and env)"},
      {"drivers-path", &Flags::drivers_path,
       "path to installed database driver binaries (overrides drivers.path from config and env)"},
      {"log-level", &Flags::log_level,
       "logging level: debug, info, warn, error, dpanic, panic, fatal (overrides log.level from config and "
       "env)"},
      {"workflow-db-path", &Flags::workflow_db_path,
       "path to workflow SQLite database file (overrides workflow.db from config and env)"},
  }};
  return kDefs;
}

}  // namespace

FlagParse ParseFlags(const std::vector<std::string>& args) {
  FlagParse out;
  // Returns a copy of `out`, so values stored before the error are still in its flags; `rest`
  // stays empty.
  auto fail = [&out](std::string message) {
    out.outcome = FlagParse::Outcome::kError;
    out.message = std::move(message);
    return out;
  };
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // `i` is not advanced here, so a lone "-", an empty text or a plain word stays the first entry
    // of `rest`.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the flags
        ++i;
        break;
      }
    }
    std::string name = arg.substr(dashes);
    // At most two dashes were taken off, so "---db-path" arrives as "-db-path" and is refused
    // here.
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + arg);
    ++i;
    bool has_value = false;
    std::string value;
    // Splits at the first '=': "db-path=a=b.db" gives the name "db-path" and the value "a=b.db".
    // The value is taken before `name` is cut.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const FlagDef* def = nullptr;
    for (const auto& d : Defs()) {
      if (d.name == name) def = &d;
    }
    if (def == nullptr) {
      // Reached only for names not in the table, so a defined flag called "h" or "help" would take
      // precedence.
      if (name == "help" || name == "h") {
        out.outcome = FlagParse::Outcome::kHelp;
        return out;
      }
      return fail("flag provided but not defined: -" + name);
    }
    if (!has_value) {
      if (i >= args.size()) return fail("flag needs an argument: -" + name);
      // Takes the next argument whatever it looks like, even "--" or another flag's name.
      value = args[i++];
    }
    out.flags.*(def->field) = value;
  }
  out.flags.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

std::string Usage(std::string_view program) {
  std::string out = "Usage of ";
  out += program;
  out += ":\n";
  for (const auto& d : Defs()) {
    out += "  -";
    out += d.name;
    out += " string\n    \t";
    out += d.help;
    out += '\n';
  }
  return out;
}

}  // namespace zevu::launcher
