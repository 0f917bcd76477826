/*
 * Checks the request-building steps and the AWS signing against exact expected text. Most tests
 * walk a table whose rows hold JSON in the form the model types are read from, so decoding is
 * exercised together with the step itself. Each row carries a name or its input into the failure
 * message, because the loops go on after an EXPECT fails. Clocks and boundaries are passed in
 * where output must be reproducible.
 */
#include "libs/requests/http/build.h"

#include <gtest/gtest.h>

#include <set>

#include "libs/requests/http/sigv4.h"
#include "libs/requests/http/test_support.h"

namespace zevu::http_run::build_test {
namespace {

using testing::FromJson;

// An empty string stands for an absent body, which lets the tables hold plain C strings for both
// cases.
std::optional<api::HttpBody> Body(std::string_view json) {
  if (json.empty()) return std::nullopt;
  return FromJson<api::HttpBody>(json);
}

// Dereferences the parse result unchecked, so the URL passed in has to be a valid one.
OutgoingRequest Out(std::string_view url = "http://h/p") {
  return OutgoingRequest{.method = "GET", .url = *ParseUrl(url), .headers = {}, .body = std::nullopt};
}

// Name order: the order on the wire carries no meaning.
std::string Headers(const OutgoingRequest& r) {
  // Sorts a copy; the request under test keeps its own order.
  auto sorted = r.headers;
  std::sort(sorted.begin(), sorted.end());
  std::string out;
  for (const auto& [k, v] : sorted) out += k + ": " + v + "\n";
  return out;
}

// Runs BuildBody and ContentTypeFor on the same input, because the two can disagree: an empty
// GraphQL query or a form without rows has no bytes and still has a content type.
TEST(BuildBody, EachKindGivesItsBytesAndContentType) {
  struct Case {
    const char* name;
    const char* body;
    // An unset value means no body, while "" means an empty body; the file rows rely on the
    // difference.
    std::optional<std::string> bytes;
    std::optional<std::string> content_type;
  };
  const Case cases[] = {
      {"absent", "", std::nullopt, std::nullopt},
      {"none", R"({"type":"NONE"})", std::nullopt, std::nullopt},
      {"raw json", R"({"type":"RAW","content":" {\"a\": 1} "})", R"( {"a": 1} )", "application/json"},
      {"raw number is json", R"({"type":"RAW","content":"12"})", "12", "application/json"},
      {"raw words", R"({"type":"RAW","content":"plain words"})", "plain words", "text/plain"},
      {"raw empty", R"({"type":"RAW","content":""})", std::nullopt, std::nullopt},
      {"raw absent content", R"({"type":"RAW"})", std::nullopt, std::nullopt},
      {"file", R"({"type":"FILE","file":{"bytes":"AAEC","fileName":"f.bin"}})", std::string("\0\1\2", 3),
       "application/octet-stream"},
      {"file without bytes", R"({"type":"FILE","file":{"fileName":"f.bin"}})", "", "application/octet-stream"},
      {"file without file", R"({"type":"FILE"})", "", "application/octet-stream"},
      {"graphql", R"({"type":"GRAPH_QL","query":"{a}","operationName":"Op","variables":{"x":1,"s":"<&>"}})",
       R"({"operationName":"Op","query":"{a}","variables":{"s":"\u003c\u0026\u003e","x":1}})", "application/json"},
      {"graphql without name or variables", R"({"type":"GRAPH_QL","query":"{a}","variables":null})",
       R"({"query":"{a}"})", "application/json"},
      {"graphql variables merged in order",
       R"({"type":"GRAPH_QL","query":"q","variables":[{"a":1,"b":1},{"a":2}]})",
       R"({"query":"q","variables":{"a":2,"b":1}})", "application/json"},
      {"graphql numbers pass through double precision",
       R"({"type":"GRAPH_QL","query":"q","variables":{"n":12345678901234567890,"f":1.50}})",
       R"({"query":"q","variables":{"f":1.5,"n":12345678901234567000}})", "application/json"},
      {"graphql empty query", R"({"type":"GRAPH_QL","query":"","variables":{"x":1}})", std::nullopt,
       "application/json"},
      {"urlencoded in row order",
       R"({"type":"FORM_URLENCODED","params":[{"key":"b","value":"x y"},{"key":"a","value":"&=","enabled":true},)"
       R"({"key":"off","value":"1","enabled":false},{"value":"nokey"},{"key":"empty"}]})",
       "b=x+y&a=%26%3D&empty=", "application/x-www-form-urlencoded"},
      {"urlencoded without rows", R"({"type":"FORM_URLENCODED","params":[]})", std::nullopt,
       "application/x-www-form-urlencoded"},
  };
  for (const auto& c : cases) {
    auto body = Body(c.body);
    auto built = BuildBody(body);
    // ASSERT and not EXPECT: the lines below dereference the result, which would be invalid after
    // a failure.
    ASSERT_TRUE(built) << c.name << ": " << built.error().message();
    EXPECT_EQ(built->bytes, c.bytes) << c.name;
    // No kind in this table is form data, so a boundary here would wrongly turn the header into a
    // multipart one.
    EXPECT_EQ(built->boundary, "") << c.name;
    EXPECT_EQ(body ? ContentTypeFor(*body) : std::nullopt, c.content_type) << c.name;
  }
}

// Each kind has its own prefix, so a message tells the user which part of the body was unreadable.
// Form rows fail one level deeper and name the field kind instead.
TEST(BuildBody, UnreadableBodiesFailNamingTheirKind) {
  struct Case {
    const char* body;
    // Only the start is compared; what follows is the JSON reader's own wording.
    const char* prefix;
  };
  // Variables given as 3 fit neither an object nor a list, and the message is the one from the
  // object attempt. The type XML has no decoder, so it fails on its name before its content
  // matters.
  const Case cases[] = {
      {R"({"type":"RAW","content":5})", "raw body unmarshal failed: error reading 'content': json: cannot unmarshal number"},
      {R"({"type":"FILE","file":{"bytes":"!!"}})", "file body unmarshal failed: "},
      {R"({"type":"GRAPH_QL","query":7})", "graphql body unmarshal failed: "},
      {R"({"type":"GRAPH_QL","query":"q","variables":3})", "graphql variables unmarshal failed: json: cannot unmarshal number"},
      {R"({"type":"GRAPH_QL","query":"q","variables":[1]})", "graphql variables unmarshal failed: "},
      {R"({"type":"FORM_DATA","data":{}})", "form-data unmarshal failed: "},
      {R"({"type":"FORM_DATA","data":[{"type":"TEXT","key":"k","value":{}}]})", "parse text field failed: "},
      {R"({"type":"FORM_DATA","data":[{"type":"FILE","key":"k","value":"x"}]})", "parse file field failed: "},
      {R"({"type":"XML","content":"<a/>"})", "unsupported body type: XML"},
  };
  for (const auto& c : cases) {
    auto built = BuildBody(Body(c.body));
    ASSERT_FALSE(built) << c.body;
    EXPECT_TRUE(built.error().message().starts_with(c.prefix)) << c.body << " -> " << built.error().message();
  }
}

// One body with a row for each path: plain text, disabled, without a key, a file with awkward
// names, without a value, and of an unknown type.
TEST(BuildBody, MultipartPartsAreWrittenInOrderAndQuoted) {
  auto body = Body(R"({"type":"FORM_DATA","data":[
      {"type":"TEXT","key":"a","value":"1"},
      {"type":"TEXT","key":"off","value":"x","enabled":false},
      {"type":"TEXT","value":"no key"},
      {"type":"FILE","key":"f\"1\\","value":{"fileName":"x\r\ny.txt","contentType":"text/plain","bytes":"aGk="}},
      {"type":"TEXT","key":"empty"},
      {"type":"OTHER","key":"o","value":"ignored"}]})");
  // A fixed boundary makes the whole output comparable as one string.
  auto built = BuildBody(body, "BND");
  ASSERT_TRUE(built) << built.error().message();
  EXPECT_EQ(built->boundary, "BND");
  EXPECT_EQ(*built->bytes,
            "--BND\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1"
            "\r\n--BND\r\nContent-Disposition: form-data; name=\"f\\\"1\\\\\"; filename=\"x%0D%0Ay.txt\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\nhi"
            "\r\n--BND\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n"
            "\r\n--BND\r\nContent-Disposition: form-data; name=\"o\"\r\n\r\n"
            "\r\n--BND--\r\n");
  auto none = BuildBody(Body(R"({"type":"FORM_DATA"})"), "B");
  ASSERT_TRUE(none);
  // Without parts only the closing delimiter remains, its leading line break included.
  EXPECT_EQ(*none->bytes, "\r\n--B--\r\n");
}

// Passes no boundary, so each call has to make its own.
TEST(BuildBody, BoundariesAreFreshSixtyHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto built = BuildBody(Body(R"({"type":"FORM_DATA","data":[]})"));
    ASSERT_TRUE(built);
    // Two hex digits for each of 30 random bytes.
    ASSERT_EQ(built->boundary.size(), 60u);
    EXPECT_EQ(built->boundary.find_first_not_of("0123456789abcdef"), std::string::npos) << built->boundary;
    seen.insert(built->boundary);
  }
  // A set drops duplicates, so 20 entries mean that no boundary was repeated.
  EXPECT_EQ(seen.size(), 20u);
}

// Covers who wins for each header: a default, the body's own type, or a row. A row that is
// disabled and a row that has no value behave differently: the first lets the default through, the
// second suppresses it.
TEST(ApplyHeaders, DefaultsRowsAndContentType) {
  struct Case {
    const char* name;
    const char* rows;
    const char* body;
    // Passed by hand instead of taken from BuildBody, so the header logic is tested apart from the
    // encoder.
    const char* boundary;
    const char* want;
  };
  const Case cases[] = {
      {"defaults only", "[]", "", "", "Accept: */*\nConnection: keep-alive\nUser-Agent: zevu\n"},
      {"a row replaces a default", R"([{"key":"accept","value":"application/xml"}])", "", "",
       "Accept: application/xml\nConnection: keep-alive\nUser-Agent: zevu\n"},
      {"a disabled row holds back nothing", R"([{"key":"Accept","value":"x","enabled":false}])", "", "",
       "Accept: */*\nConnection: keep-alive\nUser-Agent: zevu\n"},
      {"a row without value holds back the default", R"([{"key":"user-agent"}])", "", "",
       "Accept: */*\nConnection: keep-alive\n"},
      {"last row of a name wins, canonical name",
       R"([{"key":"X-A","value":"1"},{"key":"x-a","value":"2"},{"key":"x-trace-ID","value":"t"}])", "", "",
       "Accept: */*\nConnection: keep-alive\nUser-Agent: zevu\nX-A: 2\nX-Trace-Id: t\n"},
      {"content type of a JSON body", "[]", R"({"type":"RAW","content":"{}"})", "",
       "Accept: */*\nConnection: keep-alive\nContent-Type: application/json\nUser-Agent: zevu\n"},
      {"a row's content type wins", R"([{"key":"content-type","value":"text/xml"}])",
       R"({"type":"RAW","content":"{}"})", "",
       "Accept: */*\nConnection: keep-alive\nContent-Type: text/xml\nUser-Agent: zevu\n"},
      {"multipart row without boundary is skipped", R"([{"key":"Content-Type","value":"multipart/form-data"}])",
       R"({"type":"FORM_DATA","data":[]})", "b0",
       "Accept: */*\nConnection: keep-alive\nContent-Type: multipart/form-data; boundary=b0\nUser-Agent: zevu\n"},
      {"multipart row with a boundary is kept",
       R"([{"key":"Content-Type","value":"multipart/form-data; boundary=mine"}])", R"({"type":"FORM_DATA"})",
       "b0", "Accept: */*\nConnection: keep-alive\nContent-Type: multipart/form-data; boundary=mine\nUser-Agent: zevu\n"},
      {"empty GraphQL query keeps its content type", "[]", R"({"type":"GRAPH_QL","query":""})", "",
       "Accept: */*\nConnection: keep-alive\nContent-Type: application/json\nUser-Agent: zevu\n"},
      {"empty raw content has no type", "[]", R"({"type":"RAW","content":""})", "",
       "Accept: */*\nConnection: keep-alive\nUser-Agent: zevu\n"},
  };
  for (const auto& c : cases) {
    // A new request for each case; otherwise headers set by one row of the table would show up in
    // the next.
    OutgoingRequest out = Out();
    auto rows = FromJson<std::vector<api::HttpHeader>>(c.rows);
    ApplyHeaders(out, rows, Body(c.body), c.boundary);
    EXPECT_EQ(Headers(out), c.want) << c.name;
  }
}

// Compares the whole URL, so order, escaping and the question mark are all checked at once.
TEST(ApplyQuery, SortsAndFormEncodesWithTheRowsInPlace) {
  struct Case {
    const char* url;
    // Unset means the step leaves the URL alone; "[]" means it runs with no rows and still sorts
    // and re-encodes the query.
    std::optional<std::string> rows;
    std::string want;  // the URL after the step
  };
  // In a=%zz&b=1;c&d&e=1 the first pair goes because of its broken escape and the second because
  // of its semicolon, while the bare d becomes "d=". A decoded %41 is written back as the plain
  // letter A.
  const Case cases[] = {
      {"http://h/p?b=2&a=1", "[]", "http://h/p?a=1&b=2"},
      {"http://h/p?b=2&a=1", R"([{"key":"a","value":"x y"}])", "http://h/p?a=x+y&b=2"},
      {"http://h/p?a=1&a=2&c=%41", R"([{"key":"a","value":"3"}])", "http://h/p?a=3&c=A"},
      {"http://h/p?a=%zz&b=1;c&d&e=1", "[]", "http://h/p?d=&e=1"},
      {"http://h/p?b=2&a=1", std::nullopt, "http://h/p?b=2&a=1"},
      {"http://h/p", R"([{"key":"k"},{"key":"off","value":"1","enabled":false},{"value":"v"}])", "http://h/p?k="},
      {"http://h/p?x=1", R"([{"key":"ü&","value":"/?"}])", "http://h/p?x=1&%C3%BC%26=%2F%3F"},
      {"http://h/p?", "[]", "http://h/p"},
  };
  for (const auto& c : cases) {
    OutgoingRequest out = Out(c.url);
    std::optional<std::vector<api::HttpParam>> rows;
    if (c.rows) rows = FromJson<std::vector<api::HttpParam>>(*c.rows);
    ApplyQuery(out, rows);
    EXPECT_EQ(out.url.String(), c.want) << c.url;
  }
}

// The expected value "from-row" means the authorization was not applied and the header already
// there survived.
TEST(ApplyAuthorization, BasicAndBearer) {
  struct Case {
    const char* auth;
    std::optional<std::string> want;  // Authorization afterwards
  };
  // "dTo=" is the base64 of "u:" and "Og==" that of a lone colon, so absent parts count as empty.
  // A numeric username cannot be read, and NO_AUTH and DIGEST have no branch; all three leave the
  // header alone.
  const Case cases[] = {
      {R"({"type":"BASIC","username":"u"})", "Basic dTo="},
      {R"({"type":"BASIC","username":"Aladdin","password":"open sesame"})", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {R"({"type":"BASIC"})", "Basic Og=="},
      {R"({"type":"BEARER","token":"t0k"})", "Bearer t0k"},
      {R"({"type":"BEARER","token":""})", "Bearer "},
      {R"({"type":"BEARER"})", "from-row"},
      {R"({"type":"BASIC","username":5})", "from-row"},
      {R"({"type":"NO_AUTH"})", "from-row"},
      {R"({"type":"DIGEST","username":"u"})", "from-row"},
  };
  for (const auto& c : cases) {
    OutgoingRequest out = Out();
    // Set in lower case and looked up below as "Authorization", so an applied value must replace
    // this one whatever the case of the name.
    out.Set("authorization", "from-row");
    ApplyAuthorization(out, FromJson<api::HttpAuthorization>(c.auth));
    const std::string* got = out.Find("Authorization");
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.want) << c.auth;
  }
}

// Builds a UTC time: struct tm counts years from 1900 and months from 0, and timegm ignores the
// local time zone, which mktime would not.
std::chrono::system_clock::time_point At(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// The worked example of the signature's documentation (IAM ListUsers).
TEST(SignV4, MatchesThePublishedExample) {
  // The published signature holds for exactly this URL, header, key and time; changing any one of
  // them changes the digest.
  OutgoingRequest out = Out("https://iam.amazonaws.com/?Action=ListUsers&Version=2010-05-08");
  out.Set("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  ASSERT_TRUE(SignV4(out,
                     {.access_key = "AKIDEXAMPLE",
                      .secret_key = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
                      .region = "us-east-1",
                      .service = "iam"},
                     At(2015, 8, 30, 12, 36, 0)));
  // The signer adds this header itself, formatted from the time passed in.
  EXPECT_EQ(*out.Find("X-Amz-Date"), "20150830T123600Z");
  EXPECT_EQ(*out.Find("Authorization"),
            "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request, "
            "SignedHeaders=content-type;host;x-amz-date, "
            "Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7");
  EXPECT_EQ(out.Find("X-Amz-Content-Sha256"), nullptr) << "only S3 carries the payload hash";
}

// Runs the steps in pipeline order on a request with a body, leaving out region and service so
// that the defaults apply.
TEST(SignV4, DefaultsToS3InUsEast1WithThePayloadHash) {
  OutgoingRequest out = Out("http://h:9000/bucket/a%20b?z=1&a=x+y");
  out.method = "PUT";
  out.body = "hello";
  // Adds the three default headers first. Of these only accept appears among the signed names
  // below; connection and user-agent are left out of the signature.
  ApplyHeaders(out, std::vector<api::HttpHeader>{}, std::nullopt, "");
  ApplyAuthorization(out, FromJson<api::HttpAuthorization>(R"({"type":"AWS_SIGNATURE","accessKey":"AK",)"
                                                           R"("secretKey":"SK","SessionToken":"tok"})"),
                     [] { return At(2024, 1, 2, 3, 4, 5); });
  const std::string* auth = out.Find("Authorization");
  ASSERT_NE(auth, nullptr);
  // Stops before the signature: the scope and the list of signed headers are what this test is
  // about.
  EXPECT_TRUE(auth->starts_with("AWS4-HMAC-SHA256 Credential=AK/20240102/us-east-1/s3/aws4_request, "
                                "SignedHeaders=accept;host;x-amz-content-sha256;x-amz-date;x-amz-security-token, "))
      << *auth;
  EXPECT_EQ(*out.Find("X-Amz-Content-Sha256"), Sha256Hex("hello"));
  EXPECT_EQ(*out.Find("X-Amz-Security-Token"), "tok");
  // The plus in a=x+y is read as a space and written as %20, and a moves ahead of z. The URL sent
  // has to match the form that was signed.
  EXPECT_EQ(out.url.String(), "http://h:9000/bucket/a%20b?a=x%20y&z=1") << "the query is written back canonically";

  // A present but empty region stays empty.
  OutgoingRequest empty_region = Out();
  ApplyAuthorization(empty_region,
                     FromJson<api::HttpAuthorization>(R"({"type":"AWS_SIGNATURE","region":"","serviceName":"sqs"})"),
                     [] { return At(2024, 1, 2, 3, 4, 5); });
  // The double slash is the empty region between date and service; a default filled in here would
  // read us-east-1.
  EXPECT_NE(empty_region.Find("Authorization")->find("/20240102//sqs/aws4_request"), std::string::npos);
}

}  // namespace
}  // namespace zevu::http_run::build_test
