# The one list of scenario step kinds, in table order: a kind is its file
# pair libs/workflow/engine/steps/<kind>.cc/.h, its test file <kind>_test.cc
# and its entry here. The source file defines the kind's row (kind.h):
# the entry read_all is the function steps::ReadAllKind(). The build adds
# the files and makes the table steps::ProgramKinds() from the list.
set(ZEVU_STEP_KINDS send_message read_message read_all rest sql sub_scenario script)
# The tests' step kinds: each is its folder tests/step_kinds/<kind> (which
# builds the library zevu_step_kind_<kind>) and its entry here, built for
# the tests only (steps::TestKinds()) and never into the program.
set(ZEVU_TEST_STEP_KINDS echo)

# Writes `out`, a unit defining `std::span<const StepKind> <function>()`
# (declared in `header`), the rows of the kinds after them in order.
function(zevu_step_kind_table out function header)
  set(decls "")
  set(rows "")
  foreach(kind ${ARGN})
    string(REPLACE "_" ";" parts "${kind}")
    set(camel "")
    foreach(part ${parts})
      string(SUBSTRING "${part}" 0 1 first)
      string(SUBSTRING "${part}" 1 -1 rest)
      string(TOUPPER "${first}" first)
      string(APPEND camel "${first}${rest}")
    endforeach()
    string(APPEND decls "StepKind ${camel}Kind();\n")
    string(APPEND rows "      ${camel}Kind(),\n")
  endforeach()
  list(LENGTH ARGN count)
  set(text "// Generated from the list of step kinds (libs/workflow/engine/steps/kinds.cmake). Do not edit.
#include <array>

#include \"${header}\"

namespace zevu::workflow::steps {

${decls}
std::span<const StepKind> ${function}() {
  static const std::array<StepKind, ${count}> kinds = {{
${rows}  }};
  return kinds;
}

}  // namespace zevu::workflow::steps
")
  if(EXISTS "${out}")
    file(READ "${out}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${out}" "${text}")
  endif()
endfunction()
