// The model's side of keys_test.py: reads lines "<record name>\t<JSON text>"
// on standard input and answers each with one line, the record read from the
// text and written again ("error: <text>" when either fails, "unknown" for a
// name that is no record of the model). With --names it lists the records.
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

// The probe of core.yaml's model, unless the program is built for the model
// of another description (ZEVU_MODEL_PROBE: its probe.h, ZEVU_MODEL_PROBE_NS:
// the namespace of its tables).
#ifndef ZEVU_MODEL_PROBE
#define ZEVU_MODEL_PROBE "libs/common/model/gen/probe/probe.h"
#define ZEVU_MODEL_PROBE_NS zevu::api::probe
#endif
#include ZEVU_MODEL_PROBE

int main(int argc, char** argv) {
  namespace probe = ZEVU_MODEL_PROBE_NS;
  using probe::Entry;
  std::map<std::string_view, const Entry*> by_name;
  for (const auto* table : probe::kTables) {
    for (std::size_t i = 0; i < table->count; ++i) by_name[table->entries[i].name] = &table->entries[i];
  }
  if (argc > 1 && std::string_view(argv[1]) == "--names") {
    for (const auto& [name, entry] : by_name) std::cout << name << '\n';
    return 0;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::string_view l = line;
    const auto tab = l.find('\t');
    auto it = tab == std::string_view::npos ? by_name.end() : by_name.find(l.substr(0, tab));
    if (it == by_name.end()) {
      std::cout << "unknown\n";
    } else {
      std::string out = it->second->round_trip(l.substr(tab + 1));
      for (char& c : out) {
        if (c == '\n') c = ' ';
      }
      std::cout << out << '\n';
    }
  }
  return 0;
}
