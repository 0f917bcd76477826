// The relay family, a family made of its folder and its entry in the list of
// families alone: the shared code knows it without a change of its own. It
// is listed among the broker types, its registration files it, the engine's
// steps send to it and read from it for what it says it serves, and its
// template variant and message actions are what the templates and the audit
// log say of it; its mapper and storage are what the broker registry keeps
// its brokers with.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "libs/brokers/mapper/mapper.h"
#include "libs/core/actions/service.h"
#include "libs/core/brokers/service.h"
#include "libs/core/catalogue.h"
#include "libs/core/registry.h"
#include "libs/core/steps.h"
#include "libs/core/templates/service.h"
#include "libs/core/testing/wiring_fixture.h"
#include "libs/store/repository/core.h"
#include "libs/workflow/context/store.h"
#include "libs/workflow/engine/steps/read_all.h"
#include "libs/workflow/engine/steps/read_message.h"
#include "libs/workflow/engine/steps/send_message.h"
#include "libs/workflow/engine/steps/testing/call.h"
#include "libs/workflow/vars/value.h"
#include "tests/families/relay/register.h"
#include "tests/families/relay/relay.h"

namespace zevu::relay::relay_family_test {
namespace {

using workflow::steps::testing::Call;

class RelayFamily : public ::testing::Test {
 protected:
  void SetUp() override {
    core::Wiring w = fixture_.Wiring();
    ASSERT_TRUE(Register(w));
  }
  core::testing::WiringFixture fixture_;
};

TEST_F(RelayFamily, IsListedAndRegisteredUnderItsOwnType) {
  // Its enumerator and type name come from its list entry; as a family of
  // the tests it is none of the program's, which the program parses.
  EXPECT_EQ(core::BrokerTypeName(kFamily), "RELAY");
  EXPECT_EQ(std::find(core::kBrokerTypes.begin(), core::kBrokerTypes.end(), kFamily), core::kBrokerTypes.end());
  EXPECT_FALSE(core::ParseBrokerType("RELAY"));
  auto adapter = fixture_.adapters.Get("RELAY");
  ASSERT_TRUE(adapter) << adapter.error().message();
  EXPECT_EQ((*adapter)->GetBrokerType(), kFamily);
  auto steps = fixture_.steps.Get("RELAY");
  ASSERT_TRUE(steps) << steps.error().message();
  EXPECT_TRUE((*steps)->Serves(core::StepKind::kSend));
  EXPECT_TRUE((*steps)->Serves(core::StepKind::kReadAll));
  EXPECT_FALSE((*steps)->Serves(core::StepKind::kReadOne));
}

TEST_F(RelayFamily, TheEnginesStepsSendToItAndReadFromItForWhatItServes) {
  auto store = std::make_shared<workflow::context::Store>();
  store->MergeVariables(3, {{"who", workflow::vars::Value("ann")}});
  std::map<int64_t, core::templates::TemplateDtoRaw> stored;
  stored[1] = {.Queue = api::Queue{.brokerName = "r1", .brokerType = "RELAY", .name = "jobs"},
               .Template = R"({"payload":"%{who}","type":"RELAY"})"};
  workflow::steps::SendMessageExecutor send(
      {.templates = [&](const Context&, int64_t id) -> Result<core::templates::TemplateDtoRaw> { return stored.at(id); },
       .families = &fixture_.steps,
       .context_store = store});
  auto sent = Call(R"({"uuid":"s","type":"SEND_MESSAGE","properties":{"type":"SEND_MESSAGE","templateHeaderId":1}})", 3)
                  .Run(send);
  ASSERT_TRUE(sent) << sent.error().message();

  const std::string selector = R"({"brokerType":"RELAY","brokerName":"r1","queueName":"jobs"})";
  workflow::steps::ReadAllExecutor all({.families = &fixture_.steps, .context_store = store});
  auto read = Call(R"({"uuid":"a","type":"READ_ALL_MESSAGES","properties":{"type":"READ_ALL_MESSAGES",)"
                   R"("queueSelector":)" + selector + R"(,"resultProperty":"got"}})",
                   3)
                  .Run(all);
  ASSERT_TRUE(read) << read.error().message();
  auto vars = store->GetContextMap(3);
  ASSERT_TRUE(vars && vars->contains("got"));
  const auto& got = vars->at("got").as_list();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Find("payload")->as_string(), "ann");

  workflow::steps::ReadMessageExecutor one({.families = &fixture_.steps, .context_store = store});
  auto refused = Call(R"({"uuid":"r","type":"READ_MESSAGE","properties":{"type":"READ_MESSAGE","queueSelector":)" +
                          selector + "}}",
                      3)
                     .Run(one);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), R"(READ_MESSAGE r: broker "RELAY" is not supported or service is nil)");
}

TEST_F(RelayFamily, TheTemplatesAndTheAuditLogTakeWhatItFiled) {
  EXPECT_EQ(*core::templates::DefaultMessageTemplateJSON(fixture_.catalogue, "RELAY"), R"({"payload":"","type":"RELAY"})");
  EXPECT_EQ(*core::templates::NormalizeMessageTemplateJSON(fixture_.catalogue, "RELAY", R"({"type":"RELAY","payload":"x"})"),
            R"({"payload":"x","type":"RELAY"})");
  EXPECT_EQ(*core::actions::ActionTypeBySubType(fixture_.catalogue, "SEND_RELAY_MESSAGE"), "MESSAGES");
}

TEST(RelayFamilyRecords, TheBrokerRegistryKeepsItsBrokersThroughTheMapperAndStorageItFiled) {
  core::testing::WiringFixture fixture;
  const Context ctx = Context::Background();
  mapper::BrokerMapper mapper;  // knows no family until one files its mapper
  const std::string body = R"({"type":"RELAY","name":"r1","url":"mem://r1","username":"ann","password":"pw"})";
  EXPECT_EQ(store::model::UnmarshalBrokerDTO(body, mapper).error().message(), "unknown broker type: RELAY");
  core::Wiring w = fixture.Wiring(&mapper);
  ASSERT_TRUE(Register(w));

  // In: the record the family filed reads the body, its mapper writes the row.
  auto dto = store::model::UnmarshalBrokerDTO(body, mapper);
  ASSERT_TRUE(dto) << dto.error().message();
  store::repository::BrokerRepository repo(fixture.main_store, *fixture.codec, fixture.logger);
  core::brokers::Service brokers(repo, fixture.adapters, mapper, fixture.logger);
  auto row = brokers.AddBroker(ctx, **dto, false);
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_EQ(row->Type, "RELAY");
  EXPECT_EQ(row->Properties.Get("url"), "mem://r1");
  EXPECT_EQ(row->Properties.Get("password"), "pw");

  // The family's storage holds the usable broker, its secret in clear.
  auto adapter = fixture.adapters.Get("RELAY");
  ASSERT_TRUE(adapter);
  const auto* relay = dynamic_cast<const Adapter*>(adapter->get());
  ASSERT_NE(relay, nullptr);
  auto held = relay->storage().GetBrokerByNameOrError("r1");
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_EQ((*held)->Url, "mem://r1");
  EXPECT_EQ((*held)->Password, "pw");
  EXPECT_EQ(relay->storage().GetBrokerByNameOrError("r2").error().message(), "relay broker not found: r2");

  // Out: the record the interface answers with, its password masked.
  auto out = mapper.MapEntityToDTO(*row);
  ASSERT_TRUE(out) << out.error().message();
  const std::string answer = store::model::BrokerDTOWrapper{*out}.MarshalJSON();
  EXPECT_EQ(answer, R"({"id":)" + std::to_string(row->ID) +
                        R"(,"name":"r1","type":"RELAY","enabled":true,"verified":true,"url":"mem://r1","username":"ann"})");

  // Sent back as answered, the update keeps the stored password.
  auto back = store::model::UnmarshalBrokerDTO(answer, mapper);
  ASSERT_TRUE(back) << back.error().message();
  auto updated = brokers.UpdateBroker(ctx, **back, false);
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(updated->Properties.Get("password"), "pw");
}

}  // namespace
}  // namespace zevu::relay::relay_family_test
