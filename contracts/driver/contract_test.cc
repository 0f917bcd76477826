// The generated contract: the file, its messages and the service as both
// sides of the plug-in boundary rely on them.
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "zevu/driver/v1/driver.grpc.pb.h"
#include "zevu/driver/v1/driver.pb.h"

namespace zevu::driver::v1 {
namespace {

namespace pb = google::protobuf;

TEST(DriverContract, FileDescriptor) {
  const pb::FileDescriptor* file = Value::descriptor()->file();
  EXPECT_EQ(file->name(), "zevu/driver/v1/driver.proto");
  EXPECT_EQ(file->package(), "zevu.driver.v1");
  EXPECT_EQ(file->message_type_count(), 26);
  EXPECT_EQ(file->enum_type_count(), 0);
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(Value::descriptor()->FindFieldByName("database_type_name")->json_name(), "databaseTypeName");
  pb::FileDescriptorProto proto;
  file->CopyTo(&proto);
  file->CopyJsonNameTo(&proto);  // as protoc hands it to code generators
  // The serialised size pins every name, number and type of the file.
  EXPECT_EQ(proto.SerializeAsString().size(), 4590u);
}

TEST(DriverContract, ServiceMethods) {
  const pb::ServiceDescriptor* service = Value::descriptor()->file()->FindServiceByName("DriverService");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->full_name(), "zevu.driver.v1.DriverService");
  const char* names[] = {"DriverInfo", "HealthCheck",    "Connect", "Disconnect",  "Ping", "OpenQuery",
                         "FetchRows",  "CloseResultSet", "Cancel",  "QueryStream", "Exec"};
  ASSERT_EQ(service->method_count(), 11);
  for (int i = 0; i < 11; ++i) {
    const pb::MethodDescriptor* m = service->method(i);
    EXPECT_EQ(m->name(), names[i]);
    EXPECT_FALSE(m->client_streaming());
    EXPECT_EQ(m->server_streaming(), m->name() == "QueryStream");
  }
}

TEST(DriverContract, ValueKindsTravel) {
  Value decimal;
  decimal.set_decimal_value("12.50");
  decimal.set_display_value("12.50");
  decimal.set_database_type_name("NUMERIC");
  Value read;
  ASSERT_TRUE(read.ParseFromString(decimal.SerializeAsString()));
  EXPECT_EQ(read.kind_case(), Value::kDecimalValue);
  EXPECT_EQ(read.decimal_value(), "12.50");
  EXPECT_EQ(Value::descriptor()->FindFieldByName("decimal_value")->number(), 10);

  // A set member of the group travels even at its zero value.
  Value zero;
  zero.set_int64_value(0);
  ASSERT_TRUE(read.ParseFromString(zero.SerializeAsString()));
  EXPECT_EQ(read.kind_case(), Value::kInt64Value);

  // An empty health answer and one with ok false are the same on the wire.
  HealthCheckResponse not_ok;
  not_ok.set_ok(false);
  EXPECT_EQ(not_ok.SerializeAsString(), HealthCheckResponse().SerializeAsString());
}

}  // namespace
}  // namespace zevu::driver::v1
