// The SEND_MESSAGE step: sends one stored message template to the broker,
// queue, topic or stream its target names, with the scenario's run
// variables written into the template's text values first.
//
// The template is the stored one, read by the step's "templateHeaderId";
// every text value inside its body (object member values and list items,
// at any depth; never a member name, never a body that is one text alone)
// has its "%{name}" placeholders replaced by the variables' text forms.
// The body goes on byte for byte when nothing was replaced; otherwise only
// the replaced texts change (numbers keep their digits, members their
// order). The family then fills the template's own parameters ("{{p}}",
// "${p}") and sends exactly one message (libs/core/steps.h, Send).
//
// Failures, with <uuid> the node's uuid:
//   "SEND_MESSAGE node <uuid>: properties required", "… : <decoding error>",
//   "SEND_MESSAGE node <uuid>: templateHeaderId is required", then
//   "node <uuid>: <cause>" for the template's lookup, its body ("SEND_MESSAGE:
//   parse template for context vars: …") and the send: "template: queue is
//   missing", "template: brokerType is required", "template: brokerName
//   and queue name are required", "unsupported broker type for template
//   send: TARANTOOL", "kafka sender is not configured" (a family with no
//   steps filed), or the family's own error.
//
// Keeps no state; calls run at once from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "libs/common/base/context.h"
#include "libs/common/base/error.h"
#include "libs/common/log/log.h"
#include "libs/core/templates/service.h"
#include "libs/workflow/engine/executor.h"
#include "libs/workflow/engine/placeholders.h"

namespace zevu::core {
class StepRegistry;
}
namespace zevu::workflow::context {
class Store;
}

namespace zevu::workflow::steps {

// The stored template of a header id, whoever asks.
using TemplateLookup = std::function<Result<core::templates::TemplateDtoRaw>(const Context&, int64_t)>;

class SendMessageExecutor final : public engine::TaskExecutor {
 public:
  struct Deps {
    TemplateLookup templates{};
    // The families' steps; outlives the executor.
    const core::StepRegistry* families = nullptr;
    // None: templates go out as stored.
    std::shared_ptr<context::Store> context_store{};
    log::Logger logger{};
  };
  explicit SendMessageExecutor(Deps deps);

  Result<int> Execute(const engine::StepCall& call) const override;

 private:
  Status Send(const Context& ctx, const core::templates::TemplateDtoRaw& t) const;

  Deps deps_;
};

// `body` with the placeholders of its nested text values replaced; none
// when nothing was replaced. Fails with the JSON reader's error for a body
// that is no JSON.
Result<std::optional<std::string>> ReplaceInTemplateBody(std::string_view body, const engine::TextVariables& vars);

}  // namespace zevu::workflow::steps
