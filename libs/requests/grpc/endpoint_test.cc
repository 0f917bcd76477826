/*
 * Pins down how typed targets become dialled ones, which hosts count as loopback and how the
 * message limit is clamped. The functions under test are called directly, with no server or shared
 * fixture, so each test stands alone. Target cases run from one table, while the interplay of
 * scheme and given settings has a test of its own.
 */
#include "libs/requests/grpc/endpoint.h"

#include <gtest/gtest.h>

namespace zevu::grpc_run::endpoint_test {
namespace {

TEST(GrpcEndpoint, TargetsResolve) {
  struct Case {
    const char* in;
    const char* target;  // null: fails with `error`
    const char* error;
    bool tls;  // inferred from the scheme when the settings leave it open
  };
  // The rows cover each route through the parser: no scheme, with the port defaulted by loopback
  // or not; a scheme with path, query or user information to cut off; targets passed through; and
  // the failures. "  LocalHost " shows that the loopback check ignores case while the dialled name
  // keeps it.
  const Case cases[] = {
      {"example.com", "example.com:443", nullptr, false},
      {"  LocalHost ", "LocalHost:50051", nullptr, false},
      {"127.0.0.1", "127.0.0.1:50051", nullptr, false},
      {"127.9.9.9:7", "127.9.9.9:7", nullptr, false},
      {"[::1]", "[::1]:50051", nullptr, false},
      {"[2001:db8::1]:9000", "[2001:db8::1]:9000", nullptr, false},
      {"::1", "[::1]:50051", nullptr, false},
      {"grpc://api.example.com", "api.example.com:443", nullptr, true},
      {"grpcs://h:8443/x", "h:8443", nullptr, true},
      {"HTTPS://h", "h:443", nullptr, true},
      {"http://h/path?q=1", "h:80", nullptr, false},
      {"http://user:pw@[::1]:81", "[::1]:81", nullptr, false},
      {"unix:/tmp/s.sock", "unix:/tmp/s.sock", nullptr, false},
      {"dns:", "dns:", nullptr, false},
      {"   ", nullptr, "target is empty", false},
      {"ftp://h", nullptr, "unsupported scheme \"ftp\" in target \"ftp://h\"", false},
      {"http://", nullptr, "invalid target \"http://\"", false},
      {"host:", nullptr, "invalid target \"host:\"", false},
  };
  for (const Case& c : cases) {
    auto got = ResolveGrpcEndpoint(c.in, nullptr);
    if (c.target == nullptr) {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error().message(), c.error) << c.in;
      continue;
    }
    ASSERT_TRUE(got) << c.in << ": " << got.error().message();
    EXPECT_EQ(got->target, c.target) << c.in;
    // An unset tlsEnabled reads as false here, so plain targets pass without the resolver writing
    // a value.
    EXPECT_EQ(got->settings.tlsEnabled.value_or(false), c.tls) << c.in;
  }
}

TEST(GrpcEndpoint, SchemeTlsNeverOverridesAGivenSetting) {
  api::GrpcRequestSettingsDto given{.tlsEnabled = false};
  auto got = ResolveGrpcEndpoint("grpcs://h", &given);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->settings.tlsEnabled, false);
  auto open = ResolveGrpcEndpoint("grpc://h.example", nullptr);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->settings.serverNameOverride, "h.example");
  // Here TLS is left open but the name is given: the scheme turns TLS on and must still leave the
  // name alone.
  api::GrpcRequestSettingsDto named{.serverNameOverride = "other"};
  auto kept = ResolveGrpcEndpoint("grpcs://h", &named);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->settings.serverNameOverride, "other");
  EXPECT_FALSE(named.tlsEnabled);  // the caller's record is untouched
}

TEST(GrpcEndpoint, LoopbackHosts) {
  EXPECT_TRUE(IsLoopbackHost("LOCALHOST"));
  EXPECT_TRUE(IsLoopbackHost("127.255.0.1"));
  EXPECT_TRUE(IsLoopbackHost("::1"));
  EXPECT_FALSE(IsLoopbackHost("localhost.example"));
  EXPECT_FALSE(IsLoopbackHost("10.0.0.1"));
}

TEST(GrpcEndpoint, MessageSizeIsClampedToWhatTheRuntimeTakes) {
  auto bytes = [](std::optional<int64_t> mb) { return MaxMessageBytes({.maxResponseMessageSizeMb = mb}); };
  EXPECT_EQ(bytes(std::nullopt), 10485760);
  EXPECT_EQ(bytes(0), 10485760);
  EXPECT_EQ(bytes(-3), 10485760);
  EXPECT_EQ(bytes(1), 1048576);
  // 2047 is the largest setting that is scaled exactly; from 2048 on the result is 2^31 - 1.
  EXPECT_EQ(bytes(2047), 2047 * 1048576);
  EXPECT_EQ(bytes(2048), 2147483647);
  EXPECT_EQ(bytes(int64_t{1} << 50), 2147483647);
}

}  // namespace
}  // namespace zevu::grpc_run::endpoint_test
