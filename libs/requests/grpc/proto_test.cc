/*
 * Checks how uploaded definitions are named, compiled, bounded and stored. The first tests work on
 * plain strings: source text goes through Compile, and the result is listed or searched with
 * ListMethods and ResolveMethod. The cost tests generate sources that stay within the upload size
 * yet pass one particular bound, with smaller ones of the same shape that must compile. The last
 * tests run ProtoSourceService against a migrated in-memory database, where a refused upload or
 * replacement must leave the stored rows as they were.
 */
#include "libs/requests/grpc/proto.h"

#include <gtest/gtest.h>

#include "libs/requests/grpc/connection.h"
#include "libs/requests/grpc/descriptors.h"
#include "libs/requests/grpc/errors.h"
#include "libs/store/db.h"
#include "libs/store/migrate/migrate.h"

namespace zevu::grpc_run::proto_test {
namespace {

// Zeta stands before Alpha, and Alpha's methods are out of order, so the listing matches only if
// it is sorted. The four methods cover the four streaming kinds, and both imports are used.
constexpr const char* kTwoServices = R"(syntax = "proto3";
package acme.shop.v1;
import "google/protobuf/timestamp.proto";
import "google/protobuf/empty.proto";
message Order { string id = 1; google.protobuf.Timestamp at = 2; }
service Zeta { rpc Watch(google.protobuf.Empty) returns (stream Order); }
service Alpha {
  rpc Put(stream Order) returns (Order);
  rpc Get(Order) returns (Order);
  rpc Chat(stream Order) returns (stream Order);
}
)";

TEST(GrpcProto, StorageNames) {
  struct Case {
    const char* name;
    const char* source;
    const char* want;
  };
  // A non-blank name wins even when nothing usable is left of it: ".." gives "source.proto", not
  // "x.proto". A blank name falls back to the last part of the package, and "trailing." has
  // nothing after its dot, so it is kept whole and gains a second dot.
  const Case cases[] = {
      {"", "package a.b.c;", "c.proto"},
      {"", "syntax = \"proto3\";\n  package  single ;", "single.proto"},
      {"", "message X {}", "source.proto"},
      {"", "package trailing.;", "trailing..proto"},
      {"dir/orders", "package x;", "orders.proto"},
      {"Orders.PROTO", "", "Orders.PROTO"},
      {"..", "package x;", "source.proto"},
      {"a/b/", "", "b.proto"},
      {"   ", "package x;", "x.proto"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveStorageName(c.name, c.source), c.want) << c.name << "|" << c.source;
  // Called directly, the sanitizer has no source to infer from, so a blank name ends at the fixed
  // default, where ResolveStorageName turns to the package.
  EXPECT_EQ(SanitizeProtoFileName("   "), "source.proto");
  EXPECT_EQ(SanitizeProtoFileName("///"), "source.proto");
}

TEST(GrpcProto, CompilesWithTheWellKnownTypesAndListsOnlyItsOwnServices) {
  auto c = Compile(kTwoServices, "");
  // The text after << is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->name, "v1.proto");
  auto methods = ListMethods(*c->files);
  std::vector<std::string> got;
  for (const auto& m : methods) got.push_back(*m.serviceName + "/" + *m.name + " " + m.type->str());
  EXPECT_EQ(got, (std::vector<std::string>{"acme.shop.v1.Alpha/Chat BIDI_STREAMING",
                                           "acme.shop.v1.Alpha/Get UNARY",
                                           "acme.shop.v1.Alpha/Put CLIENT_STREAMING",
                                           "acme.shop.v1.Zeta/Watch SERVER_STREAMING"}));
  // A leading dot, as in fully qualified protobuf type names, is accepted and finds the same
  // service.
  auto md = ResolveMethod(*c->files, ".acme.shop.v1.Alpha", "Get");
  ASSERT_TRUE(md) << md.error().message();
  EXPECT_EQ((*md)->input_type()->full_name(), "acme.shop.v1.Order");
  // Three failures keep distinct texts: the name is a type of this file but no service, the
  // service lacks the method, or the name belongs to an import. For the last only the prefix is
  // compared, leaving the detail after it free.
  EXPECT_EQ(ResolveMethod(*c->files, "acme.shop.v1.Order", "Get").error().message(),
            "acme.shop.v1.Order is not a service");
  EXPECT_EQ(ResolveMethod(*c->files, "acme.shop.v1.Alpha", "Nope").error().message(),
            "method Nope not found in service acme.shop.v1.Alpha");
  EXPECT_TRUE(ResolveMethod(*c->files, "google.protobuf.Timestamp", "x").error().message().starts_with(
      "resolve service google.protobuf.Timestamp: "));
}

TEST(GrpcProto, FaultyTextIsRefusedWithTheCompilersPosition) {
  auto parse = Compile("syntax = \"proto3\";\nmessage X { string a = ; }\n", "x.proto");
  ASSERT_FALSE(parse);
  EXPECT_TRUE(parse.error().Is(kErrProtoParse));
  EXPECT_TRUE(parse.error().message().starts_with("proto parse error: x.proto:2:")) << parse.error().message();

  // This text is well formed and fails only when its names are resolved, yet the error must still
  // carry the line of the field, 3.
  auto unknown_type = Compile("syntax = \"proto3\";\nmessage X {\n  Missing a = 1;\n}\n", "x.proto");
  ASSERT_FALSE(unknown_type);
  EXPECT_TRUE(unknown_type.error().Is(kErrProtoParse));
  EXPECT_NE(unknown_type.error().message().find("x.proto:3:"), std::string::npos) << unknown_type.error().message();

  // The last name is that of the source being compiled: a file importing itself is reported as an
  // import not found, not as a parse error.
  for (const char* import : {"other.proto", "etcd_v3.proto", "x.proto"}) {
    auto imp = Compile("syntax = \"proto3\";\nimport \"" + std::string(import) + "\";\n", "x.proto");
    ASSERT_FALSE(imp) << import;
    EXPECT_TRUE(imp.error().Is(kErrProtoImportNotFound)) << imp.error().message();
  }
}

// A hostile upload costs no more than its bounds: nesting past the limit
// is refused on the tokens before anything is parsed (the parser recurses
// once a level: 20,000 levels within the size limit overflowed the
// handler's stack), and names nested deep add up before anything is built.
TEST(GrpcProto, NestingAndNameCostAreBoundedBeforeTheCompilerRuns) {
  // Writes `open` depth times, then `inner`, then as many `close`. Repeating the name A is legal
  // because each message lies in the scope of the one around it.
  auto nested = [](int depth, const std::string& open, const std::string& close, const std::string& inner = "") {
    std::string s = "syntax = \"proto2\";\n";
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  // A recursive option message: its value's text nests without nesting
  // any declaration.
  const std::string option_type =
      "syntax = \"proto2\";\nimport \"google/protobuf/descriptor.proto\";\n"
      "message M { optional M m = 1; }\nextend google.protobuf.FileOptions { optional M deep = 50000; }\n";
  // Both loops start at 1 because the "{" after the equals sign is already the first level: depth
  // 32 writes 31 inner openings.
  auto option_value = [&](int depth, const char* open, const char* close) {
    std::string s = option_type + "option (deep) = {";
    for (int i = 1; i < depth; ++i) s += open;
    for (int i = 1; i < depth; ++i) s += close;
    return s + "};\n";
  };
  struct Case {
    std::string name;
    std::string source;
    bool compiles;
  };
  // The enum case stands exactly on the limit, 31 messages and the enum's own block making 32. The
  // string and comment case holds 100 braces in each, far past the limit if they were counted as
  // blocks.
  const Case cases[] = {
      {"messages 31 deep", nested(kMaxProtoNesting - 1, "message A {", "}"), true},
      {"an enum in messages 31 deep", nested(kMaxProtoNesting - 1, "message A {", "}", "enum E { X = 0; }"), true},
      {"messages 33 deep", nested(kMaxProtoNesting + 1, "message A {", "}"), false},
      {"messages 20000 deep", nested(20000, "message A {", "}"), false},
      {"braces in strings and comments do not count",
       "syntax = \"proto2\";\n// " + std::string(100, '{') + "\nmessage A { optional string s = 1 [default = \"" +
           std::string(100, '{') + "\"]; }\n",
       true},
      {"option value 32 deep", option_value(kMaxProtoNesting, "m {", "}"), true},
      {"option value 20000 deep in braces", option_value(20000, "m {", "}"), false},
      {"option value 20000 deep in angle brackets", option_value(20000, "m <", ">"), false},
  };
  for (const Case& c : cases) {
    // Keeps the size bound from being what refuses a case: 20,000 levels of "message A {" and "}"
    // take only about 240,000 bytes.
    ASSERT_LE(c.source.size(), kMaxProtoSourceBytes) << c.name;
    auto got = Compile(c.source, "deep.proto");
    if (c.compiles) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().message();
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    EXPECT_TRUE(got.error().Is(kErrProtoParse)) << c.name;
    EXPECT_NE(got.error().message().find("deep.proto:"), std::string::npos) << got.error().message();
    // The limit is spelled out as 32 here, so changing kMaxProtoNesting means changing this text
    // as well.
    EXPECT_NE(got.error().message().find("nest deeper than 32 levels"), std::string::npos) << got.error().message();
  }

  // "q.q.q…" of `bytes` bytes.
  auto dotted = [](size_t bytes) {
    // Each step adds two bytes and one part, so the length is always odd: 1,000 gives 999 bytes in
    // 500 parts.
    std::string d = "q";
    while (d.size() + 2 <= bytes) d += ".q";
    return d;
  };
  // `fields` fields of a message, each of a dotted type `bytes` long.
  auto dotted_field = [&](int fields, size_t bytes) {
    std::string s = "syntax = \"proto3\";\nmessage M {\n";
    const std::string type = dotted(bytes);
    // The type is never declared. A field of 999 bytes and 500 parts costs 499,500, so a thousand
    // of them come to about 500 million, against a bound of 64 Mi.
    for (int i = 0; i < fields; ++i) s += type + " f" + std::to_string(i) + " = " + std::to_string(i + 1) + ";\n";
    return s + "}\n";
  };
  // `fields` fields at the bottom of 20 levels of messages named `name`.
  auto fields_deep = [](const std::string& name, int fields) {
    std::string s = "syntax = \"proto3\";\n";
    // The letter a to t makes each level's name distinct. With an 8,000-byte name, the scope alone
    // is about 160 KB, and 2,000 fields repeating it come to some 320 MB, against a bound of 8
    // MiB.
    for (int i = 0; i < 20; ++i) s += "message " + name + static_cast<char>('a' + i) + " {\n";
    // A field is five tokens, each counted once for every one of the 20 levels: 40,000 fields give
    // 4,000,000, past the bound of 2,097,152, while 2,000 give 200,000.
    for (int i = 0; i < fields; ++i) s += "int32 f" + std::to_string(i) + "=" + std::to_string(i + 1) + ";";
    return s + std::string(20, '}');
  };
  const struct {
    const char* name;
    std::string source;
    const char* refusal;
  } costly[] = {
      // Each field's full name would repeat 160 KB of scope.
      {"8 KB names 20 deep, 2,000 fields", fields_deep(std::string(8000, 'n'), 2000),
       "full names add up to more than"},
      // The parser's positions of each field would be 20 levels long.
      {"40,000 fields 20 deep", fields_deep("M", 40000), "too much text nested deep"},
      // Looking up a dotted name that is not there tries each of its
      // prefixes: a 1 MB name of 500,000 parts, and 1,000 names of 1 KB.
      {"a field type of 500,000 parts", dotted_field(1, 1000000 - 100), "too long to look up"},
      {"1,000 field types of 1,000 bytes", dotted_field(1000, 1000), "too long to look up"},
      {"an option name of 400,000 parts",
       "syntax = \"proto3\";\noption (" + dotted(800000) + ") = 1;\nmessage M {}\n", "too long to look up"},
      {"a method type of 400,000 parts",
       "syntax = \"proto3\";\nmessage M {}\nservice S { rpc Do(" + dotted(800000) + ") returns (M); }\n",
       "too long to look up"},
  };
  for (const auto& c : costly) {
    ASSERT_LE(c.source.size(), kMaxProtoSourceBytes) << c.name;
    auto refused = Compile(c.source, "");
    ASSERT_FALSE(refused) << c.name;
    EXPECT_TRUE(refused.error().Is(kErrProtoParse)) << c.name;
    // The error code alone would prove little, since the undeclared dotted types are faulty
    // anyway. Only the wording shows that the intended bound refused the source.
    EXPECT_NE(refused.error().message().find(c.refusal), std::string::npos) << c.name << ": "
                                                                             << refused.error().message();
  }
  EXPECT_TRUE(Compile(fields_deep("M", 2000), "")) << "the same, smaller, compiles";
  {
    // The refusal names where the costly name stands.
    auto refused = Compile(dotted_field(1, 1000000 - 100), "dotted.proto");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message().find("proto parse error: dotted.proto:3:1: the type names it refers to"), 0u)
        << refused.error().message();
  }

  // A large ordinary definition stays well inside the bounds.
  std::string wide =
      "syntax = \"proto3\";\npackage big.api.v1;\nimport \"google/protobuf/timestamp.proto\";\n";
  // The whole comes to roughly half a MiB. The dotted names cost at most 26 × 5 for the neighbour
  // and 25 × 3 for the timestamp, about 82,000 over all records, a tiny share of the reference
  // bound.
  for (int m = 0; m < 400; ++m) {
    wide += "message Record" + std::to_string(m) + " {\n  message Inner { string name = 1; }\n";
    for (int f = 0; f < 40; ++f) wide += "  string attribute_" + std::to_string(f) + " = " + std::to_string(f + 1) + ";\n";
    // Each record refers to its neighbour and to a well-known type by
    // their full names.
    if (m > 0) wide += "  big.api.v1.Record" + std::to_string(m - 1) + ".Inner previous = 41;\n";
    wide += "  google.protobuf.Timestamp at = 42;\n";
    wide += "}\n";
  }
  ASSERT_LE(wide.size(), kMaxProtoSourceBytes);
  auto fine = Compile(wide, "");
  EXPECT_TRUE(fine) << fine.error().message();
}

// The package statement is found without a regular expression that
// recurses once a character: a 1 MB run of name or blanks is no crash.
TEST(GrpcProto, StorageNameOfLongRuns) {
  // The three runs stress different places: inside the name, on a line before the statement, and
  // in front of the statement on its own line.
  EXPECT_EQ(InferName("package " + std::string(900000, 'a') + ";"), std::string(900000, 'a') + ".proto");
  EXPECT_EQ(InferName(std::string(900000, ' ') + "\npackage x;"), "x.proto");
  EXPECT_EQ(InferName("\n" + std::string(900000, ' ') + "package y;"), "y.proto");
}

TEST(GrpcProto, Proto3RequiredLabelsBecomeOptional) {
  // The descriptors are built by hand so that the sanitizer is tested alone, without the compiler.
  google::protobuf::FileDescriptorProto file;
  file.set_syntax("proto3");
  auto* m = file.add_message_type();
  m->add_field()->set_label(google::protobuf::FieldDescriptorProto::LABEL_REQUIRED);
  // A second required field inside a nested type shows that the rewrite descends into nested
  // messages.
  m->add_nested_type()->add_field()->set_label(google::protobuf::FieldDescriptorProto::LABEL_REQUIRED);
  // Copied before either call, so both files start with the same required labels and differ only
  // in syntax; the proto2 one must come through unchanged.
  google::protobuf::FileDescriptorProto proto2 = file;
  proto2.set_syntax("proto2");
  SanitizeProto3RequiredLabels(file);
  SanitizeProto3RequiredLabels(proto2);
  EXPECT_EQ(file.message_type(0).field(0).label(), google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
  EXPECT_EQ(file.message_type(0).nested_type(0).field(0).label(), google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
  EXPECT_EQ(proto2.message_type(0).field(0).label(), google::protobuf::FieldDescriptorProto::LABEL_REQUIRED);
}

class ProtoSourceServiceTest : public ::testing::Test {
 protected:
  // Each test gets its own empty database. db_ must stay declared before service_, because members
  // are initialised in declaration order and the service's repository is built from db_.
  ProtoSourceServiceTest() : db_(*store::DB::Open("sqlite", ":memory:")), service_(store::repository::GrpcProtoRepository(db_)) {
    // The tables must exist before a test uses the service. A constructor cannot use the ASSERT
    // macros, which return from the function, so a failed migration throws instead.
    if (auto st = store::migrate::Run(&db_, log::Logger()); !st) throw std::runtime_error(st.error().message());
  }
  store::DB db_;
  ProtoSourceService service_;
  Context ctx_ = Context::Background();
};

TEST_F(ProtoSourceServiceTest, UploadDownloadReplaceDelete) {
  // The given name differs from what the package would yield, so the later check on the stored
  // name can show that the replacement changed it.
  auto created = service_.Create(ctx_, kTwoServices, std::string("My Orders"));
  ASSERT_TRUE(created) << created.error().message();
  ASSERT_TRUE(created->id);
  const int64_t id = *created->id;
  EXPECT_EQ(*service_.Get(ctx_, id), kTwoServices);
  EXPECT_EQ(service_.ListMethods(ctx_, id)->size(), 4u);

  // A failed replacement keeps the earlier text.
  auto bad = service_.Update(ctx_, id, "syntax = \"proto3\"; message {");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(kErrProtoParse));
  EXPECT_EQ(*service_.Get(ctx_, id), kTwoServices);

  const std::string next = "syntax = \"proto3\";\npackage other.pkg;\nmessage M {}\nservice S { rpc Do(M) returns (M); }\n";
  auto updated = service_.Update(ctx_, id, next);
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(updated->id, id);
  // Replacement edits the row in place: the id and creation time survive, while text and name
  // change.
  EXPECT_EQ(updated->created, created->created);
  EXPECT_EQ(*service_.Get(ctx_, id), next);
  // Reads the row through a repository of its own to see the stored name. The check below needs
  // both steps: the outer result says the query worked, the inner one that a row was found.
  auto row = store::repository::GrpcProtoRepository(db_).FindByID(ctx_, id);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->Name, "pkg.proto");  // renamed after the new package

  ASSERT_TRUE(service_.Delete(ctx_, id));
  // Deleting twice is an error, not a silent success, and every other operation on the missing id
  // must report the same kind.
  auto again = service_.Delete(ctx_, id);
  ASSERT_FALSE(again);
  EXPECT_TRUE(IsNotFound(again.error()));
  EXPECT_TRUE(IsNotFound(service_.Get(ctx_, id).error()));
  EXPECT_TRUE(IsNotFound(service_.Update(ctx_, id, next).error()));
  EXPECT_TRUE(IsNotFound(service_.LoadCompiledFiles(ctx_, id).error()));
}

TEST_F(ProtoSourceServiceTest, EmptyOversizedAndFaultyUploadsStoreNothing) {
  auto empty = service_.Create(ctx_, "", std::nullopt);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "proto parse error: empty proto file");
  // The blanks alone fill the limit, so the text is over it by just the syntax line. Blanks are
  // valid, which leaves size as the only reason to refuse it.
  std::string huge = "syntax = \"proto3\";\n" + std::string(kMaxProtoSourceBytes, ' ');
  auto big = service_.Create(ctx_, huge, std::nullopt);
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().Is(kErrProtoParse));
  EXPECT_TRUE(big.error().message().find("too large") != std::string::npos);
  ASSERT_FALSE(service_.Create(ctx_, "message {", std::nullopt));
  // A source with neither a syntax statement, a package nor a given name is still accepted.
  auto first = service_.Create(ctx_, "message A {}", std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first->id, 1);  // nothing was stored before it
}

}  // namespace
}  // namespace zevu::grpc_run::proto_test
