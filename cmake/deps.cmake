# Every outside package the build uses, found once here.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS system)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(GTest REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
# Time zones by name from the system's zone rules (schedule expressions).
find_package(date CONFIG REQUIRED COMPONENTS date-tz)
# libpq: the PostgreSQL driver plug-in and the backend's own PostgreSQL client.
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
# RE2: regular expressions that match in linear time (the scenario
# engine's conditions, where the patterns come from users).
# Linked by hand: its pkg-config flags carry -pthread, which would keep the
# precompiled headers from being used.
pkg_check_modules(RE2 REQUIRED re2)
add_library(zevu_re2 INTERFACE)
target_include_directories(zevu_re2 SYSTEM INTERFACE ${RE2_INCLUDE_DIRS})

option(ZEVU_REQUIRE_V8 "Fail the configure step when the local V8 is missing" OFF)

# V8 from Debian's libnode, unpacked by scripts/prepare-v8 into a local prefix.
set(ZEVU_V8_PREFIX "${CMAKE_SOURCE_DIR}/.deps/libnode" CACHE PATH "Prefix holding the unpacked libnode")
set(_v8_lib "${ZEVU_V8_PREFIX}/usr/lib/x86_64-linux-gnu")
set(_v8_inc "${ZEVU_V8_PREFIX}/usr/include/node")
if(EXISTS "${_v8_lib}/libnode.so" AND EXISTS "${_v8_inc}/v8.h")
  add_library(zevu_v8 INTERFACE)
  target_include_directories(zevu_v8 SYSTEM INTERFACE "${_v8_inc}")
  target_link_libraries(zevu_v8 INTERFACE "${_v8_lib}/libnode.so")
  target_link_options(zevu_v8 INTERFACE "-Wl,-rpath,${_v8_lib}")
  if(ZEVU_SANITIZE)
    # libnode has no RTTI, which UBSan's vptr check needs.
    target_compile_options(zevu_v8 INTERFACE -fno-sanitize=vptr)
  endif()
  set(ZEVU_HAVE_V8 ON)
elseif(ZEVU_REQUIRE_V8)
  message(FATAL_ERROR "V8 not found under ${ZEVU_V8_PREFIX}: run scripts/prepare-v8")
else()
  message(WARNING "V8 not found under ${ZEVU_V8_PREFIX}: run scripts/prepare-v8")
  set(ZEVU_HAVE_V8 OFF)
endif()

# gRPC and protocol buffers (the driver plug-in contract and host).
pkg_check_modules(GRPCPP REQUIRED IMPORTED_TARGET grpc++)
pkg_check_modules(PROTOBUF REQUIRED IMPORTED_TARGET protobuf)
find_program(ZEVU_PROTOC protoc REQUIRED)
find_program(ZEVU_GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
find_library(ZEVU_PROTOC_SHARED protoc REQUIRED)

# zevu_grpc (grpc++ and protobuf), zevu_protoc (libprotoc) and zevu_re2:
# shared libraries, or Debian's static archives of gRPC, protobuf, abseil,
# re2, upb and c-ares for a program with the target property
# ZEVU_STATIC_GRPC set (the backend and the driver programs). Those are
# some forty shared objects whose loading and symbol binding took half of
# the backend's start; tests and tools keep the shared libraries, which
# link faster. The archives' symbols stay inside the program (not exported
# to its modules), so a module's own libraries (libnode's c-ares) bind to
# their own copies. A program takes either all archives or none: two copies
# of protobuf's descriptor pool in one process do not work.
set(_zevu_archived "^(grpc\\+\\+|grpc|gpr|upb|address_sorting|re2|cares|protobuf|protoc|absl_.*)$")
# Links `names` (pkg-config's static list, users first) as archives where
# the name is one of the above: each archive once, after its last user.
function(zevu_static_link_list out)
  set(names ${ARGN})
  list(REVERSE names)
  list(REMOVE_DUPLICATES names)
  list(REVERSE names)
  set(items)
  set(archives)
  foreach(n ${names})
    if(n MATCHES "${_zevu_archived}")
      unset(_a)
      find_library(_a NAMES lib${n}.a NO_CACHE)
      if(NOT _a)
        message(FATAL_ERROR "static archive lib${n}.a not found (apt-get install the -dev package that ships it)")
      endif()
      list(APPEND items ${_a})
      list(APPEND archives lib${n}.a)
    elseif(n STREQUAL "dl" OR n STREQUAL "rt" OR n STREQUAL "atomic")
      list(APPEND items ${n})
    elseif(n STREQUAL "z")
      list(APPEND items ZLIB::ZLIB)
    elseif(n STREQUAL "ssl")
      list(APPEND items OpenSSL::SSL)
    elseif(n STREQUAL "crypto")
      list(APPEND items OpenSSL::Crypto)
    else()
      message(FATAL_ERROR "zevu_static_link_list: no rule for the library ${n}")
    endif()
  endforeach()
  list(JOIN archives ":" excluded)
  set(${out} ${items} PARENT_SCOPE)
  set(${out}_EXCLUDED ${excluded} PARENT_SCOPE)
endfunction()
zevu_static_link_list(_grpc_static ${GRPCPP_STATIC_LIBRARIES} ${PROTOBUF_STATIC_LIBRARIES})
zevu_static_link_list(_protoc_static protoc)
zevu_static_link_list(_re2_static re2)
set(_static_grpc "$<BOOL:$<TARGET_PROPERTY:ZEVU_STATIC_GRPC>>")

# One interface target per way, chosen by the linking program.
function(zevu_linked_either name shared static excluded)
  add_library(${name}_shared INTERFACE)
  target_link_libraries(${name}_shared INTERFACE ${shared})
  add_library(${name}_static INTERFACE)
  list(JOIN static "," group)
  target_link_libraries(${name}_static INTERFACE "$<LINK_GROUP:RESCAN,${group}>")
  target_link_options(${name}_static INTERFACE "LINKER:--exclude-libs,${excluded}")
  target_link_libraries(${name} INTERFACE "$<IF:${_static_grpc},${name}_static,${name}_shared>")
endfunction()
add_library(zevu_grpc INTERFACE)
# grpc++'s pkg-config file asks for -DNOMINMAX, which only Windows' headers
# read. Its users leave it out: on their command line it differs from the
# precompiled Beast and Asio headers (which name the macro), and GCC refuses
# those for them (the backend's wiring parsed them again).
set(_grpc_cflags ${GRPCPP_CFLAGS_OTHER})
list(REMOVE_ITEM _grpc_cflags -DNOMINMAX)
target_compile_options(zevu_grpc INTERFACE ${_grpc_cflags})
get_target_property(_grpc_imported_cflags PkgConfig::GRPCPP INTERFACE_COMPILE_OPTIONS)
if(_grpc_imported_cflags)
  list(REMOVE_ITEM _grpc_imported_cflags -DNOMINMAX)
  set_property(TARGET PkgConfig::GRPCPP PROPERTY INTERFACE_COMPILE_OPTIONS ${_grpc_imported_cflags})
endif()
target_link_libraries(zevu_grpc INTERFACE Threads::Threads)
zevu_linked_either(zevu_grpc "PkgConfig::GRPCPP;PkgConfig::PROTOBUF" "${_grpc_static}" ${_grpc_static_EXCLUDED})
add_library(zevu_protoc INTERFACE)
target_link_libraries(zevu_protoc INTERFACE zevu_grpc)
zevu_linked_either(zevu_protoc ${ZEVU_PROTOC_SHARED} "${_protoc_static}" ${_protoc_static_EXCLUDED})
# RE2 (above), from the same archive as gRPC's when that is linked in.
target_link_libraries(zevu_re2 INTERFACE Threads::Threads)
zevu_linked_either(zevu_re2 "${RE2_LINK_LIBRARIES}" "${_re2_static}" ${_re2_static_EXCLUDED})
include(${CMAKE_CURRENT_LIST_DIR}/lazy_libraries.cmake)
