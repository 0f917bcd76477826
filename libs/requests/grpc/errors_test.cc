/*
 * Checks how failures are sorted into kinds, how their texts change on the way, and what the
 * interface finally answers. Errors are built by hand with Error, Wrap, StatusError and
 * Classified, so no connection is made. The tests follow the path of a failure: classification
 * first, then the mapping functions, then the removal of prefixes, and last the complete interface
 * error. Many expectations compare whole texts, so a change of wording in a kind or a rule shows
 * up here.
 */
#include "libs/requests/grpc/errors.h"

#include <gtest/gtest.h>

#include "libs/common/base/context.h"
#include "libs/common/errors/apierror.h"

namespace zevu::grpc_run::errors_test {
namespace {

const apierror::APIError& Api(const Error& err) {
  // Static, so that the returned reference stays valid when the expectation fails and the fallback
  // is handed out.
  static const apierror::APIError kNone{};
  const apierror::APIError* e = apierror::FromError(err);
  EXPECT_NE(e, nullptr) << err.message();
  return e ? *e : kNone;
}

TEST(GrpcErrors, ClassifiedErrorsKeepTheirKindBehindWrappingButNotTheirCause) {
  Error e = Classified(kErrGrpcBadGateway, Error(kErrDeadlineExceeded));
  EXPECT_EQ(e.message(), "grpc bad gateway: context deadline exceeded");
  EXPECT_TRUE(Wrap("outer", e).Is(kErrGrpcBadGateway));
  EXPECT_FALSE(e.Is(kErrDeadlineExceeded));
  // The same text without the wrapped sentinel has no kind, because Is compares identity and not
  // words.
  EXPECT_FALSE(Error(e.message()).Is(kErrGrpcBadGateway));
}

TEST(GrpcErrors, ReflectionFailuresAreSortedByStatusBeforeTheirText) {
  struct Case {
    const char* name;
    Error err;
    const Sentinel* kind;  // null: unchanged
    const char* text;
  };
  // The rows follow the order of the rules: deadline, status code, network words, reflection
  // words, no match. Several rows would fit more than one rule and show which of them wins.
  const Case cases[] = {
      {"deadline", Wrap("fetch", Error(kErrDeadlineExceeded)), &kErrGrpcGatewayTimeout,
       "grpc gateway timeout: fetch: context deadline exceeded"},
      {"status deadline", StatusError(kStatusDeadlineExceeded, "slow"), &kErrGrpcGatewayTimeout,
       "grpc gateway timeout: slow"},
      {"unimplemented", StatusError(kStatusUnimplemented, "unknown service"), &kErrReflectionUnavailable,
       "reflection unavailable: unknown service"},
      // A refused connection carries UNAVAILABLE: the status wins over the text.
      {"unavailable refused", StatusError(kStatusUnavailable, "connect: Connection refused"),
       &kErrReflectionUnavailable, "reflection unavailable: connect: Connection refused"},
      {"wrapped status: whole text", Wrap("start reflection stream", StatusError(kStatusUnimplemented, "x")),
       &kErrReflectionUnavailable,
       "reflection unavailable: start reflection stream: rpc error: code = Unimplemented desc = x"},
      {"network by text", Error("dial: Connection refused"), &kErrGrpcBadGateway,
       "grpc bad gateway: dial: Connection refused"},
      {"other status, network text", StatusError(kStatusUnknown, "tls: handshake"), &kErrGrpcBadGateway,
       "grpc bad gateway: rpc error: code = Unknown desc = tls: handshake"},
      {"reflection by text", Error("reflection error: symbol not found"), &kErrReflectionUnavailable,
       "reflection unavailable: reflection error: symbol not found"},
      {"unchanged", Error("something else"), nullptr, "something else"},
  };
  for (const Case& c : cases) {
    Error got = MapReflectionError(c.err);
    EXPECT_EQ(got.message(), c.text) << c.name;
    if (c.kind) {
      EXPECT_TRUE(got.Is(*c.kind)) << c.name;
    } else {
      // With no rule matching, the error must come back without a kind, so that the caller can
      // still classify it.
      EXPECT_FALSE(IsMappedGrpcError(got)) << c.name;
    }
  }
}

TEST(GrpcErrors, ClassifyingTwiceAddsASecondPrefixThatTheCauseRemovesOnce) {
  Error once = MapReflectionError(Wrap("fetch descriptors for a.B", StatusError(kStatusUnimplemented, "no")));
  // The first result no longer carries the status, only its text. The second pass therefore
  // matches the words "reflection" and "unimplemented" in that text and adds the prefix again, of
  // which GrpcErrorCause removes one.
  Error twice = MapReflectionError(once);
  EXPECT_TRUE(twice.Is(kErrReflectionUnavailable));
  EXPECT_TRUE(GrpcErrorCause(twice).starts_with("reflection unavailable: fetch descriptors for a.B")) << twice.message();
  // A refused connection, classified again by its text, becomes a bad gateway.
  Error refused = MapReflectionError(
      Wrap("fetch descriptors for a.B", Error("receive reflection response: connect: Connection refused")));
  ASSERT_TRUE(refused.Is(kErrGrpcBadGateway));
  // The text is now "reflection unavailable: grpc bad gateway: …: Connection refused". Network
  // words are tested before reflection words, so the kind changes back although the error came in
  // as reflection unavailable.
  Error again = MapReflectionError(Classified(kErrReflectionUnavailable, refused));
  EXPECT_TRUE(again.Is(kErrGrpcBadGateway));
}

TEST(GrpcErrors, DialAndLoadFailures) {
  EXPECT_TRUE(MapDialError(Error(kErrDeadlineExceeded)).Is(kErrGrpcGatewayTimeout));
  EXPECT_TRUE(MapDialError(Error("lookup x: no such host")).Is(kErrGrpcBadGateway));
  EXPECT_TRUE(MapDialError(Error("target is empty")).Is(kErrGrpcRequestSend));
  // The kind moves from "not found" to a send error, and the detail is the fixed text rather than
  // the sentinel's own.
  EXPECT_EQ(MapProtoLoadError(Error(kErrGrpcProtoNotFound)).message(), "grpc request send error: proto file not found");
  Error parse = Classified(kErrProtoParse, std::string_view("x.proto:1:1: bad"));
  EXPECT_EQ(MapProtoLoadError(parse).message(), parse.message());
  EXPECT_TRUE(MapProtoLoadError(Error("disk")).Is(kErrGrpcRequestSend));
  EXPECT_TRUE(MapServiceError(Error("disk")).Is(kErrGrpcRequestSend));
  // MapServiceError tries the reflection rules before the dial rules, so an Unavailable status
  // ends as reflection unavailable even when no reflection was involved.
  EXPECT_TRUE(MapServiceError(StatusError(kStatusUnavailable, "x")).Is(kErrReflectionUnavailable));
  EXPECT_TRUE(MapServiceError(Error(kErrDeadlineExceeded)).Is(kErrGrpcGatewayTimeout));
}

TEST(GrpcErrors, CauseDropsEachKindPrefixOnceInOrder) {
  EXPECT_EQ(GrpcErrorCause(Error("grpc request send error")), "");
  // The text is exactly as long as the prefix, with no detail behind it, so the length test fails
  // and nothing is cut.
  EXPECT_EQ(GrpcErrorCause(Error("grpc request send error: ")), "grpc request send error: ");
  EXPECT_EQ(GrpcErrorCause(Error("proto parse error: grpc request send error: x")), "x");
  // The parse prefix is looked for before the send prefix. When the send prefix has gone, the
  // search for the other one is already over, so it stays.
  EXPECT_EQ(GrpcErrorCause(Error("grpc request send error: proto parse error: x")), "proto parse error: x");
}

TEST(GrpcErrors, InterfaceAnswersByKind) {
  log::Logger logger;
  struct Case {
    Error err;
    std::string_view code;
    int status;
    const char* message;
  };
  // Raw and classified errors are mixed on purpose: both must reach a catalogue code. The expected
  // messages hold the cause without its kind prefix, set into the catalogue's own wording. A
  // status of 0 means that the row does not check the status.
  const Case cases[] = {
      {Classified(kErrGrpcRequestSend, std::string_view("url is required")), "REQUEST_SEND_ERROR", 400,
       "Error due to sending request: url is required"},
      {Classified(kErrProtoParse, std::string_view("a.proto:1:2: x")), "PROTO_PARSE_ERROR", 400,
       "Proto parse error: a.proto:1:2: x"},
      {Classified(kErrProtoImportNotFound, std::string_view("y")), "PROTO_IMPORT_NOT_FOUND", 400,
       "Proto import not found: y"},
      {StatusError(kStatusUnimplemented, "unknown service"), "REFLECTION_UNAVAILABLE", 502,
       "Server reflection unavailable: unknown service"},
      {Error("connect: Connection refused"), "GRPC_BAD_GATEWAY", 502, "gRPC upstream error: connect: Connection refused"},
      {Error(kErrDeadlineExceeded), "GRPC_GATEWAY_TIMEOUT", 504, "gRPC upstream timeout: context deadline exceeded"},
      {Error(kErrGrpcProtoNotFound), "FILE_NOT_FOUND", 0, "File not found"},
  };
  for (const Case& c : cases) {
    Error got = GrpcHTTPError(logger, c.err, apierror::Details{{"protoId", int64_t{3}}});
    const auto& api = Api(got);
    EXPECT_EQ(api.code, c.code) << c.err.message();
    if (c.status) {
      EXPECT_EQ(api.status, c.status) << c.err.message();
    }
    EXPECT_EQ(api.message, c.message);
    // The details passed in must arrive with each kind, including the one answered without a
    // cause.
    EXPECT_EQ(api.details.size(), 1u);
  }
  // An interface error passes unchanged.
  Error given = apierror::ToHTTPError(apierror::New("VALIDATION_ERROR", {"x"}));
  // The error already is an interface error, so it must skip classification; otherwise it would
  // come out with the code of one of the gRPC kinds.
  EXPECT_EQ(Api(GrpcHTTPError(logger, given)).code, "VALIDATION_ERROR");
}

}  // namespace
}  // namespace zevu::grpc_run::errors_test
