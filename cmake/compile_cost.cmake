# Compile time. One place says how targets are compiled for a short build;
# zevu_tune_targets() at the end of the top-level CMakeLists.txt applies it
# to every target of the tree, so a new library or test gets it without a
# line of its own:
#
#   test code      every zevu_test program and every target marked with
#                  zevu_test_code(): -Og -g1 (the libraries under test keep
#                  their flags), unity batches, the shared test PCH, linked
#                  by lld without the line tables (ZEVU_TEST_DEBUG_INFO keeps them)
#   generated code targets marked with zevu_generated_code(): unity batches
#                  and the JSON layer's PCH (their own flags stay; -O0 ones go
#                  without it, GCC refusing a PCH of other optimisation)
#   libraries      RelWithDebInfo with line tables only (-g1), unity
#                  batches; the targets linking Boost::system (Beast and Asio)
#                  share a PCH of those, the others one of the standard headers
#
# Shipped code keeps its optimisation level. bench/build/run measures the
# effect. The sources of one batch are compiled as one file, so the helpers
# a source keeps in its anonymous namespace must have names of their own
# within its library (the compiler reports a clash as a redefinition). A
# source that cannot share a batch gets the source property
# SKIP_UNITY_BUILD_INCLUSION; a target sets the property ZEVU_UNITY_BATCH to
# batch fewer sources than its kind does.

option(ZEVU_UNITY_BUILD "Compile tests, libraries and generated code in unity batches" ON)
option(ZEVU_FAST_TEST_LINKER "Link test programs with lld when the compiler can use it" ON)
option(ZEVU_PCH "Use precompiled headers for the heavy outside headers" ON)
option(ZEVU_FULL_DEBUG_INFO "Full debug information (-g) in RelWithDebInfo instead of line tables (-g1)" OFF)
option(ZEVU_TEST_DEBUG_INFO "Keep the line tables in linked test programs" OFF)
# The sources of one library or test program share most of their headers, so
# one batch per target costs about a third less than batches of eight (the
# headers are parsed and their templates compiled once); 40 sources keep one
# batch near 2 GB of compiler memory, two of them within a 2-core CI machine.
# Generated sources share little beyond the JSON layer's PCH: larger batches
# of them cost more than they save.
set(ZEVU_TEST_UNITY_BATCH 40 CACHE STRING "Sources per unity batch of a test program")
set(ZEVU_GENERATED_UNITY_BATCH 12 CACHE STRING "Sources per unity batch of generated code")
set(ZEVU_LIBRARY_UNITY_BATCH 40 CACHE STRING "Sources per unity batch of a library")
# Folders (from the top of the tree) whose libraries compile one object per
# source, for a library whose sources cannot yet share batches (empty: every
# library shares them).
set(ZEVU_LIBRARY_UNITY_SKIP ""
    CACHE STRING "Folders (from the top) whose libraries compile one object per source")

if(NOT ZEVU_FULL_DEBUG_INFO)
  # Line tables and function names: enough for backtraces and profilers,
  # a fraction of the cost of full DWARF for template-heavy code.
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_RELWITHDEBINFO
           "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()

# Flags of code that is not shipped (tests, test harnesses, fakes).
# -Og: the optimisations that cost little to compile; test objects take
# about a tenth less CPU than at -O1, the libraries under test keep theirs.
# GCC collects its own garbage first at 128 MB of it on such a machine: from
# 512 MB on, a test batch spends 5-9% less CPU on it (measured, with no
# batch above its 2 GB of before; 1 GB saved 7-12% for up to 500 MB more).
set(ZEVU_TEST_COMPILE_OPTIONS "$<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og;-g1>"
    "$<$<CXX_COMPILER_ID:GNU>:--param=ggc-min-expand=100;--param=ggc-min-heapsize=524288>")

# Marks a target as test code (tests/peers, a fake server, a test helper
# library): tuned like a test program.
function(zevu_test_code)
  foreach(t ${ARGN})
    set_property(TARGET ${t} PROPERTY ZEVU_CODE_KIND test)
  endforeach()
endfunction()

# Marks a target as generated code (apigen's libraries).
function(zevu_generated_code)
  foreach(t ${ARGN})
    set_property(TARGET ${t} PROPERTY ZEVU_CODE_KIND generated)
  endforeach()
endfunction()

set(_zevu_pch_dir ${CMAKE_CURRENT_LIST_DIR}/pch)

# lld links the many test programs in a fraction of the time of the default
# linker; shipped programs keep the default one.
set(_zevu_test_linker "")
if(ZEVU_FAST_TEST_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" ZEVU_HAVE_LLD)
  if(ZEVU_HAVE_LLD)
    set(_zevu_test_linker -fuse-ld=lld)
  endif()
endif()
# A test program carries the line tables of every library it links (about
# 100 MB each, 4-5 GB for the tree): they are left out of the linked test
# programs, which links them faster; symbols stay for backtraces and gdb.
# The libraries and shipped programs keep theirs.
if(NOT ZEVU_TEST_DEBUG_INFO AND NOT ZEVU_SANITIZE)
  list(APPEND _zevu_test_linker -Wl,--strip-debug)
endif()

function(_zevu_unity target batch)
  # A target whose sources make batches too large for one compile names its own size.
  get_target_property(own ${target} ZEVU_UNITY_BATCH)
  if(own)
    set(batch ${own})
  endif()
  if(ZEVU_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC takes a source included into a batch for a header and warns about
      # each class with a member of a file-local type: not a fault here.
      target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

# Whether `target` links one of the libraries named after `out`.
function(_zevu_links target out)
  get_target_property(libs ${target} LINK_LIBRARIES)
  set(found OFF)
  foreach(lib ${ARGN})
    if(libs AND "${lib}" IN_LIST libs)
      set(found ON)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The precompiled headers, each built once by a small target of its own and
# reused by every target of its kind (they share its compile flags).
function(_zevu_pch_targets)
  if(NOT ZEVU_PCH OR TARGET zevu_pch_test)
    return()
  endif()
  # Tests: GoogleTest and the standard library.
  add_library(zevu_pch_test STATIC ${_zevu_pch_dir}/empty.cc)
  target_link_libraries(zevu_pch_test PRIVATE GTest::gmock GTest::gtest)
  target_compile_options(zevu_pch_test PRIVATE ${ZEVU_TEST_COMPILE_OPTIONS})
  target_precompile_headers(zevu_pch_test PRIVATE ${_zevu_pch_dir}/test.h)
  # Tests that use Beast and Asio: the same plus those.
  add_library(zevu_pch_test_net STATIC ${_zevu_pch_dir}/empty.cc)
  target_link_libraries(zevu_pch_test_net PRIVATE GTest::gmock GTest::gtest Boost::system)
  target_compile_options(zevu_pch_test_net PRIVATE ${ZEVU_TEST_COMPILE_OPTIONS})
  target_precompile_headers(zevu_pch_test_net PRIVATE ${_zevu_pch_dir}/test.h ${_zevu_pch_dir}/net.h)
  # Libraries that use Beast and Asio.
  add_library(zevu_pch_net STATIC ${_zevu_pch_dir}/empty.cc)
  target_link_libraries(zevu_pch_net PRIVATE Boost::system)
  target_precompile_headers(zevu_pch_net PRIVATE ${_zevu_pch_dir}/net.h)
  # Other libraries: the standard library and the error type.
  add_library(zevu_pch_std STATIC ${_zevu_pch_dir}/empty.cc)
  target_include_directories(zevu_pch_std PRIVATE ${PROJECT_SOURCE_DIR})
  target_precompile_headers(zevu_pch_std PRIVATE ${_zevu_pch_dir}/std.h)
  # Generated code: the JSON layer it is written against.
  add_library(zevu_pch_generated STATIC ${_zevu_pch_dir}/empty.cc)
  target_link_libraries(zevu_pch_generated PRIVATE zevu_json)
  target_compile_options(zevu_pch_generated PRIVATE -O1 -g0)
  target_precompile_headers(zevu_pch_generated PRIVATE ${_zevu_pch_dir}/generated.h)
endfunction()

function(_zevu_tune target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  if(target MATCHES "^zevu_pch_")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    return()
  endif()
  get_target_property(kind ${target} ZEVU_CODE_KIND)
  get_target_property(dir ${target} SOURCE_DIR)
  if(NOT kind AND dir MATCHES "/tests(/|$)")
    # Everything under a tests/ folder is test code: harnesses, fakes.
    set(kind test)
  endif()
  _zevu_links(${target} boost Boost::system)
  _zevu_links(${target} gtest zevu_test_main GTest::gtest GTest::gmock)
  # The PCH targets are libraries (-fPIC); a PCH is used only with the
  # same setting, so the executables that share one are compiled -fPIC too.
  set(pic "")
  if(type STREQUAL "EXECUTABLE" AND ZEVU_PCH AND (kind STREQUAL "generated" OR gtest))
    set(pic -fPIC)
  endif()
  if(kind STREQUAL "test")
    target_compile_options(${target} PRIVATE ${ZEVU_TEST_COMPILE_OPTIONS} ${pic})
    if(NOT type STREQUAL "STATIC_LIBRARY" AND NOT type STREQUAL "OBJECT_LIBRARY")
      target_link_options(${target} PRIVATE ${_zevu_test_linker})
    endif()
    _zevu_unity(${target} ${ZEVU_TEST_UNITY_BATCH})
    # Only GoogleTest programs share the test PCH (it holds GoogleTest).
    if(ZEVU_PCH AND gtest)
      if(boost)
        target_precompile_headers(${target} REUSE_FROM zevu_pch_test_net)
      else()
        target_precompile_headers(${target} REUSE_FROM zevu_pch_test)
      endif()
    endif()
  elseif(kind STREQUAL "generated")
    _zevu_unity(${target} ${ZEVU_GENERATED_UNITY_BATCH})
    target_compile_options(${target} PRIVATE ${pic})
    # The JSON layer's PCH is made at -O1; GCC refuses it where __OPTIMIZE__
    # is not defined, so unoptimised generated code (the model's probes)
    # goes without one instead of naming a PCH it cannot use.
    get_target_property(own_options ${target} COMPILE_OPTIONS)
    if(ZEVU_PCH AND NOT (own_options AND "-O0" IN_LIST own_options))
      target_precompile_headers(${target} REUSE_FROM zevu_pch_generated)
    endif()
  elseif(NOT type STREQUAL "EXECUTABLE")
    set(skip OFF)
    foreach(d ${ZEVU_LIBRARY_UNITY_SKIP})
      if(dir MATCHES "^${PROJECT_SOURCE_DIR}/${d}(/|$)")
        set(skip ON)
      endif()
    endforeach()
    if(NOT skip)
      _zevu_unity(${target} ${ZEVU_LIBRARY_UNITY_BATCH})
    endif()
  endif()
  if(NOT kind AND ZEVU_PCH AND NOT type STREQUAL "EXECUTABLE")
    # Programs (the backend, benchmarks) keep their flags: no PCH there.
    if(boost)
      target_precompile_headers(${target} REUSE_FROM zevu_pch_net)
    elseif(NOT type STREQUAL "INTERFACE_LIBRARY")
      target_precompile_headers(${target} REUSE_FROM zevu_pch_std)
    endif()
  endif()
endfunction()

function(_zevu_tune_dir dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    _zevu_tune(${t})
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(d ${subdirs})
    _zevu_tune_dir(${d})
  endforeach()
endfunction()

# Applies the above to every target defined so far.
function(zevu_tune_targets)
  _zevu_pch_targets()
  _zevu_tune_dir(${PROJECT_SOURCE_DIR})
endfunction()
