#include "libs/common/base/secrets.h"

#include <gtest/gtest.h>

namespace zevu {
namespace {

TEST(Secrets, ScrubbedTexts) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      // URLs' user-info, wherever a URL stands in the text.
      {"dial redis://:s3cret@127.0.0.1:6379: connection refused", "dial redis://:****@127.0.0.1:6379: connection refused"},
      {"connecting to postgres://app:s3cret@db:5432/x", "connecting to postgres://app:****@db:5432/x"},
      {"Post \"https://u:p%40ss@h:8081/subjects\": EOF", "Post \"https://u:****@h:8081/subjects\": EOF"},
      {"amqp dial: amqps://a:b@c and http://x@y/", "amqp dial: amqps://a:****@c and http://x@y/"},
      {"(nats://u:p@h:4222)", "(nats://u:****@h:4222)"},
      // An address without a scheme, as resolvers and dialers write it.
      {"tarantool resolve u:s3cret@127.0.0.1:1: Host not found", "tarantool resolve u:****@127.0.0.1:1: Host not found"},
      {"bad redis url \":s3cret@host:port\"", "bad redis url \":****@host:port\""},
      {"dial u:s3cret@h:1, then u:t@h:2", "dial u:****@h:1, then u:****@h:2"},
      // key=value and key: value pairs under a secret name.
      {"dsn host=db user=app password=s3cret dbname=x", "dsn host=db user=app password=**** dbname=x"},
      {"sslpassword='a b c' port=1", "sslpassword='****' port=1"},
      {"{\"token\": \"abc\", \"user\": \"u\"}", "{\"token\": \"****\", \"user\": \"u\"}"},
      {"SECRET_KEY=xyz;next", "SECRET_KEY=****;next"},
      {"ssl.keystore.password=k,next=1", "ssl.keystore.password=****,next=1"},
      {"Pwd=x", "Pwd=****"},
      // Nothing to hide: the text comes back as it was.
      {"password authentication failed for user \"app\"", "password authentication failed for user \"app\""},
      {"WRONGPASS invalid username-password pair", "WRONGPASS invalid username-password pair"},
      {"http://host:8080/path", "http://host:8080/path"},
      {"ops@example.com at 12:30", "ops@example.com at 12:30"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ScrubSecrets(c.text), c.want) << c.text;
}

TEST(Secrets, SecretNamesAndURLPasswords) {
  for (const char* name : {"password", "metrics.Password", "kafkaconnect.token", "etcd.keyCertificate",
                           "ssl.private.key", "PRIVATEKEY", "client_secret", "X-Api-Key", "passwd", "credentials"}) {
    EXPECT_TRUE(IsSecretName(name)) << name;
  }
  for (const char* name : {"url", "username", "bootstrap.servers", "login", "key", ""}) {
    EXPECT_FALSE(IsSecretName(name)) << name;
  }
  const struct {
    const char* url;
    const char* want;
  } urls[] = {
      {"amqp://u:p@h/v", "amqp://u@h/v"},
      {"redis://:p@h:6379", "redis://@h:6379"},
      {"u:p@host:6379", "u@host:6379"},
      {"postgres://u:p:q@h/db?sslmode=disable", "postgres://u@h/db?sslmode=disable"},
      {"postgres://u@h/db", "postgres://u@h/db"},
      {"postgres://h/a:b@c", "postgres://h/a:b@c"},
      {"jdbc:postgresql://db:5432/app", "jdbc:postgresql://db:5432/app"},
      {"{\"url\":\"u:p@h\"}", "{\"url\":\"u:p@h\"}"},
      {"", ""},
  };
  for (const auto& c : urls) EXPECT_EQ(MaskURLPassword(c.url), c.want) << c.url;

  // Database addresses may carry the password in their query too.
  const struct {
    const char* url;
    const char* want;
  } dsns[] = {
      {"postgres://h/db?user=u&password=p", "postgres://h/db?user=u"},
      {"postgres://h:5432/db?password=p&user=u&sslmode=require", "postgres://h:5432/db?user=u&sslmode=require"},
      {"jdbc:postgresql://h/db?user=u&password=p%26q", "jdbc:postgresql://h/db?user=u"},
      {"postgresql://u@h/db?password=p", "postgresql://u@h/db"},
      {"postgres://u:p@h/db?sslpassword=k&PASSWORD=x&pass%77ord=y", "postgres://u@h/db"},
      {"postgres://h/db?user=u&password=p#frag", "postgres://h/db?user=u#frag"},
      {"postgres://h/db?user=u&&password&", "postgres://h/db?user=u"},
      // Nothing secret: as it was.
      {"postgres://h/db?user=u&sslmode=disable", "postgres://h/db?user=u&sslmode=disable"},
      {"jdbc:postgresql://db:5432/app", "jdbc:postgresql://db:5432/app"},
      {"sqlite:///var/data/app.db", "sqlite:///var/data/app.db"},
      {"/tmp/a?password=b.db", "/tmp/a?password=b.db"},
      {"{\"url\":\"h/db?password=p\"}", "{\"url\":\"h/db?password=p\"}"},
      {"", ""},
  };
  for (const auto& c : dsns) EXPECT_EQ(MaskURLSecrets(c.url), c.want) << c.url;
}

}  // namespace
}  // namespace zevu
