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
target_link_libraries(zevu_re2 INTERFACE ${RE2_LINK_LIBRARIES} Threads::Threads)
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
