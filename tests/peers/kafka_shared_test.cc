// The broker of the fixture kafka_shared, as a test program finds it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/peers/internal.h"
#include "tests/peers/kafka.h"

namespace p = zevu::peers;

TEST(KafkaShared, FoundByItsRecordAndServing) {
  const p::Kafka& k = p::FixtureKafka();
  EXPECT_EQ(k.version, "4.3.1");
  const std::string topic = "kafka-shared-test-" + std::to_string(::getpid());
  k.CreateTopic(topic, 2);
  k.Produce(topic, {{.key = "a", .value = "one", .partition = 1}});
  p::RunResult r = k.Kcat({"-C", "-t", topic, "-p", "1", "-o", "beginning", "-e", "-q", "-f", "%k=%s\n"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(r.out, "a=one\n");
  // The broker's own tools run from its record's jars and folder.
  p::RunResult t = k.Tool("org.apache.kafka.tools.TopicCommand", {"--bootstrap-server", k.bootstrap, "--describe", "--topic", topic});
  ASSERT_EQ(t.exit_code, 0) << t.Describe();
  EXPECT_NE(t.out.find("PartitionCount: 2"), std::string::npos) << t.out;
  EXPECT_EQ(&p::FixtureKafka(), &k);
}

// The broker's tools start from a class archive of their release: the first
// run writes it beside the jars (under a name of its own until the tool
// succeeded), the next ones map it and write nothing, and an archive the
// JVM cannot use (made for other jars) changes nothing a tool prints.
TEST(KafkaShared, ToolsStartFromTheClassArchiveTheirFirstRunWrote) {
  namespace fs = std::filesystem;
  const p::Kafka& k = p::FixtureKafka();
  const std::string topic = "kafka-shared-archive-" + std::to_string(::getpid());
  k.CreateTopic(topic, 2);
  // Two releases of their own (the same jars under other paths), so that
  // the cache's archive is neither used nor touched.
  const fs::path root = p::internal::MakeDir("tool-archive");
  for (const char* release : {"a", "b"}) {
    fs::create_directories(root / release);
    fs::create_directory_symlink(k.lib_dir, root / release / "lib");
  }
  const auto lib = [&](const char* release) { return (root / release / "lib").string(); };
  const auto describe = [&](const char* release) {
    return p::internal::RunKafkaTool(lib(release), k.data_dir() + "/log4j2.properties",
                                     "org.apache.kafka.tools.TopicCommand",
                                     {"--bootstrap-server", k.bootstrap, "--describe", "--topic", topic});
  };
  const auto files = [&](const char* release) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root / release / "cds")) out.push_back(e.path().filename().string());
    return out;
  };

  const p::RunResult first = describe("a");
  ASSERT_EQ(first.exit_code, 0) << first.Describe();
  EXPECT_NE(first.out.find("PartitionCount: 2"), std::string::npos) << first.out;
  const std::string archive = p::internal::ClassArchive(lib("a"), false).path;
  ASSERT_FALSE(archive.empty()) << "no JDK build found beside `java`";
  ASSERT_TRUE(fs::exists(root / "a" / "cds"));
  EXPECT_THAT(files("a"), ::testing::ElementsAre(fs::path(archive).filename().string()));
  EXPECT_GT(fs::file_size(archive), 1u << 20);
  const auto written = fs::last_write_time(archive);

  const p::RunResult second = describe("a");
  ASSERT_EQ(second.exit_code, 0) << second.Describe();
  EXPECT_EQ(second.out, first.out);
  EXPECT_THAT(files("a"), ::testing::ElementsAre(fs::path(archive).filename().string()));
  EXPECT_EQ(fs::last_write_time(archive), written);

  fs::create_directories(root / "b" / "cds");
  fs::copy_file(archive, p::internal::ClassArchive(lib("b"), false).path);
  const p::RunResult refused = describe("b");
  ASSERT_EQ(refused.exit_code, 0) << refused.Describe();
  EXPECT_EQ(refused.out, first.out);
  fs::remove_all(root);
}
