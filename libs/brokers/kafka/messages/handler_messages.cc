// The message operations of the "kafka" area over the message service
// (messages.h): a page of a topic's records, all of them, a send (with its
// repeats), an import from a file and the deletion of records. Failures
// leave through the family's general mapping with the details
// "brokerName" and "topicName" (each only when not empty).
#include <limits>

#include "api/gen/kafka/types.h"
#include "api/runtime/multipart.h"
#include "libs/brokers/kafka/errors.h"
#include "libs/brokers/kafka/handler.h"
#include "libs/brokers/kafka/messages/messages.h"
#include "libs/core/brokers/handler.h"

namespace zevu::kafka {
namespace {

// The given time; the zero time counts as none.
std::optional<json::Time> TimeBound(const std::optional<api::Timestamp>& t) {
  if (!t || t->IsZero()) return std::nullopt;
  return *t;
}

}  // namespace

// The query's direction; else the caller's stored one; else oldest first.
static std::string SeekDirectionOf(const Context& ctx, const std::optional<api::SeekDirection>& given,
                                   const MessageParts& parts) {
  if (given) return given->str();
  if (parts.seek_direction) {
    if (auto stored = parts.seek_direction(ctx); stored && !stored->empty()) return *stored;
  }
  return "FORWARD";
}

// What a page and a whole read share: the offset and time bounds, the
// partitions and the direction.
template <class Params>
static MessageQuery RangeOf(const Context& ctx, const Params& p, const MessageParts& parts) {
  MessageQuery q;
  q.from_offset = p.FromOffset.value_or(0);
  q.to_offset = p.ToOffset.value_or(0);
  q.from_date = TimeBound(p.FromDate);
  q.to_date = TimeBound(p.ToDate);
  q.partitions = p.Partitions.value_or(std::vector<int64_t>{});
  q.seek_direction = SeekDirectionOf(ctx, p.SeekDirection, parts);
  return q;
}

Result<api::GetTopicMessagesResponseObject> Handler::GetTopicMessages(Context& ctx,
                                                                      api::GetTopicMessagesRequestObject request) {
  const auto& p = request.Params;
  MessageQuery q = RangeOf(ctx, p, messages_);
  q.page = p.Page.value_or(0) > 0 ? *p.Page : 1;
  q.search = p.Q.value_or("");
  q.limit = p.Limit.value_or(0) > 0 ? *p.Limit : kDefaultMessageLimit;
  q.search_depth = p.SearchDepth.value_or(0) > 0 ? *p.SearchDepth : kDefaultSearchDepth;
  auto r = messages_.messages->GetMessages(ctx, request.ClusterName, request.TopicName, q);
  if (!r) return Fail(Map(r.error(), BrokerTopicDetails(request.ClusterName, request.TopicName)));
  return api::GetTopicMessages200JSONResponse{std::move(*r)};
}

Result<api::GetAllTopicMessagesResponseObject> Handler::GetAllTopicMessages(
    Context& ctx, api::GetAllTopicMessagesRequestObject request) {
  const auto& p = request.Params;
  MessageQuery q = RangeOf(ctx, p, messages_);
  q.page = 1;
  q.search = p.Search.value_or("");
  q.limit = std::numeric_limits<int64_t>::max();
  q.search_depth = std::numeric_limits<int64_t>::max();
  auto r = messages_.messages->GetMessages(ctx, request.ClusterName, request.TopicName, q);
  if (!r) return Fail(Map(r.error(), BrokerTopicDetails(request.ClusterName, request.TopicName)));
  r->hasNext = false;
  return api::GetAllTopicMessages200JSONResponse{std::move(*r)};
}

Result<api::SendTopicMessagesResponseObject> Handler::SendTopicMessages(Context& ctx,
                                                                        api::SendTopicMessagesRequestObject request) {
  if (!request.Body) return Fail(KafkaInvalidBodyError());
  if (Status st = messages_.messages->SendRepeated(ctx, request.ClusterName, request.TopicName, *request.Body); !st) {
    logger_.Error("failed to send message", {log::Err(st.error()), log::F("iteration", int64_t{1})});
    return Fail(Map(st.error(), BrokerTopicDetails(request.ClusterName, request.TopicName)));
  }
  if (messages_.auditor) {
    messages_.auditor->DoAudit(ctx, "SEND_KAFKA_MESSAGE",
                               {{"brokerName", request.ClusterName}, {"topicName", request.TopicName}});
  }
  return api::SendTopicMessages200Response{};
}

Result<api::ImportMessagesResponseObject> Handler::ImportMessages(Context& ctx,
                                                                  api::ImportMessagesRequestObject request) {
  if (request.Body.exchange == nullptr) return Fail(KafkaValidationError("missing multipart body", "body"));
  api::MultipartReader parts(request.Body);
  std::optional<std::string_view> file;
  for (;;) {
    auto part = parts.Next(kImportFileLimit);
    if (!part) {
      if (part.error().Is(api::kErrMultipartPartTooLarge) && parts.last_name() == "file") {
        return Fail(KafkaValidationError("uploaded file is too large", "file"));
      }
      // A body that does not read as a form is the client's mistake.
      if (part.error().Is(api::kErrMultipartMalformed)) {
        return Fail(KafkaValidationError("malformed multipart body", "body"));
      }
      return Fail(Map(part.error()));
    }
    if (!*part) break;
    if ((*part)->disposition == "form-data" && (*part)->name == "file") {
      file = (*part)->data;
      break;
    }
  }
  if (!file) return Fail(KafkaValidationError("file part is required", "file"));
  auto messages = ParseImportFile(*file);
  if (!messages) return Fail(KafkaValidationError("invalid JSON in uploaded file", "file"));
  if (Status st = messages_.messages->ImportMessages(ctx, request.ClusterName, request.TopicName, *messages); !st) {
    return Fail(Map(st.error(), BrokerTopicDetails(request.ClusterName, request.TopicName)));
  }
  return api::ImportMessages200Response{};
}

Result<api::DeleteTopicMessagesResponseObject> Handler::DeleteTopicMessages(
    Context& ctx, api::DeleteTopicMessagesRequestObject request) {
  if (Status st = messages_.messages->DeleteMessages(ctx, request.ClusterName, request.TopicName,
                                                     request.Params.Partitions.value_or(std::vector<int64_t>{}));
      !st) {
    return Fail(Map(st.error(), BrokerTopicDetails(request.ClusterName, request.TopicName)));
  }
  return api::DeleteTopicMessages200Response{};
}

}  // namespace zevu::kafka
