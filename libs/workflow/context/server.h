// The handler of the "/context/" interface: each operation updates the
// scenario's record in the context store and, for deploys, starts and
// stops, then tells the engine. Request drafts are kept with a canned
// answer, messages and SQL are taken and nothing is sent or run.
//
// Errors are HTTP errors rendered by the central error handler as
// {"error": text}: 400 for a deploy without a scenario id, 404 "request
// draft not found" and "task not found", 500 with the engine's text when
// the engine fails. Safe from the handler threads at once.
#pragma once

#include <memory>

#include "api/context/gen/context/operations.h"
#include "libs/workflow/context/engine.h"
#include "libs/workflow/context/store.h"

namespace zevu::workflow::context {

class Server final : public api::context::ContextOperations {
 public:
  Server(std::shared_ptr<Store> store, std::shared_ptr<Engine> engine)
      : store_(std::move(store)), engine_(std::move(engine)) {}

  Result<api::context::ContextMessageResponseObject> ContextMessage(
      Context& ctx, api::context::ContextMessageRequestObject request) override;
  Result<api::context::GetMessagesResponseObject> GetMessages(Context& ctx,
                                                              api::context::GetMessagesRequestObject request) override;
  Result<api::context::SendMessageResponseObject> SendMessage(Context& ctx,
                                                              api::context::SendMessageRequestObject request) override;
  Result<api::context::GetRequestResponseObject> GetRequest(Context& ctx,
                                                            api::context::GetRequestRequestObject request) override;
  Result<api::context::SendRequestResponseObject> SendRequest(Context& ctx,
                                                              api::context::SendRequestRequestObject request) override;
  Result<api::context::DeployScenarioResponseObject> DeployScenario(
      Context& ctx, api::context::DeployScenarioRequestObject request) override;
  Result<api::context::StopScenarioResponseObject> StopScenario(
      Context& ctx, api::context::StopScenarioRequestObject request) override;
  Result<api::context::GetTaskResponseObject> GetTask(Context& ctx,
                                                      api::context::GetTaskRequestObject request) override;
  Result<api::context::DeleteScenarioResponseObject> DeleteScenario(
      Context& ctx, api::context::DeleteScenarioRequestObject request) override;
  Result<api::context::StartScenarioResponseObject> StartScenario(
      Context& ctx, api::context::StartScenarioRequestObject request) override;
  Result<api::context::ExecuteSqlResponseObject> ExecuteSql(Context& ctx,
                                                            api::context::ExecuteSqlRequestObject request) override;
  Result<api::context::GetContextResponseObject> GetContext(Context& ctx,
                                                            api::context::GetContextRequestObject request) override;
  Result<api::context::UpdateContextResponseObject> UpdateContext(
      Context& ctx, api::context::UpdateContextRequestObject request) override;

 private:
  std::shared_ptr<Store> store_;
  std::shared_ptr<Engine> engine_;
};

}  // namespace zevu::workflow::context
