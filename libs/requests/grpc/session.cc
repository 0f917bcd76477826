#include "libs/requests/grpc/session.h"

#include <grpcpp/client_context.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/support/byte_buffer.h>

#include <optional>
#include <thread>
#include <vector>

#include "libs/common/base/threads.h"
#include "libs/common/json/types.h"
#include "libs/requests/grpc/call.h"
#include "libs/requests/grpc/errors.h"
#include "libs/requests/grpc/prepared.h"

namespace zevu::grpc_run {
namespace pb = google::protobuf;

namespace {

// The operations of a session's call, one outstanding of each at a time;
// the tag is the kind.
enum SessionOp : uintptr_t { kSessionStart = 1, kSessionRead, kSessionWrite, kSessionWritesDone, kSessionFinish };

void* SessionTag(SessionOp op) { return reinterpret_cast<void*>(static_cast<uintptr_t>(op)); }

// A send that ran into the end of the call; Connect replaces it by the
// call's status.
constexpr Sentinel kSessionStreamEnded{"send message: the stream has ended"};

std::string SessionWriteTimeoutText(std::chrono::milliseconds limit) {
  return "send message: the server did not take the message within " + std::to_string(limit.count()) + " ms";
}

}  // namespace

// One open session: its call on a completion queue of its own, driven by
// the session's task (which is also its receiving side), the emitter of its
// events and its sending side.
struct ConnectionService::Session {
  using Clock = std::chrono::steady_clock;

  ConnectionService* owner = nullptr;
  std::string id;
  api::GrpcRequestDto request;
  PreparedCall prep;
  std::unique_ptr<pb::DynamicMessageFactory> factory;
  Context ctx = Context::Background();  // the session's own; cancelled to end it
  Context done = Context::Background().WithCancel();

  // The emitter.
  EventSink out;
  std::mutex emit_mu;
  int64_t seq = 0;
  bool emit_ended = false;

  // The sending side: held for a whole send and for the half-close.
  std::mutex send_mu;
  bool send_closed = false;

  // The call. The context registration goes before the client context.
  grpc::ClientContext cc;
  grpc::CompletionQueue cq;
  std::unique_ptr<grpc::GenericClientAsyncReaderWriter> rw;
  Context::Registration bound;
  std::thread task;

  // What the task learns of the operations; under op_mu.
  std::mutex op_mu;
  std::condition_variable op_cv;
  std::optional<bool> started, written, half_closed;
  bool finish_posted = false;
  bool finished = false;  // the status is in
  bool receiving = false;
  std::string end_reason;  // ours, in place of the status message (a send that timed out)
  grpc::ByteBuffer out_buf;
  grpc::ByteBuffer in_buf;
  grpc::Status status;
  // Set by the task only.
  bool drained = false;   // the completion queue is shut down and empty
  bool stopped = false;   // receiving stopped on its own error, already reported
  bool panicked = false;  // the task failed; nothing is reported after it

  void Push(std::string_view type, std::string_view direction, std::string payload = {}, std::string_view raw = {}) {
    std::lock_guard<std::mutex> lock(emit_mu);
    if (emit_ended) return;
    api::GrpcStreamEventDto e;
    e.sequence = ++seq;
    e.timestamp = json::Time::Now();
    e.type = api::GrpcStreamEventType(std::string(type));
    e.direction = api::StreamEventDirectionType(std::string(direction));
    if (!payload.empty()) e.payload = std::move(payload);
    if (!raw.empty()) e.raw = json::Base64Encode(raw);
    (void)out(std::move(e));
  }
  void PushQuietly(std::string_view type, std::string payload) noexcept {
    try {
      Push(type, api::StreamEventDirectionType::kInbound, std::move(payload));
    } catch (...) {
    }
  }

  // Makes the call and starts the task that drives it; waits for the call
  // to start.
  Status Open(const std::shared_ptr<Session>& self) {
    for (const auto& [k, vs] : prep.outgoing) {
      for (const auto& v : vs) cc.AddMetadata(k, v);
    }
    bound = BindContext(ctx, cc);
    grpc::GenericStub stub(prep.conn.channel);
    rw = stub.PrepareCall(&cc, prep.FullName(), &cq);
    if (!rw) return Fail("start call: the call could not be made");
    auto driver = StartThread("grpc session", [self] { self->Drive(); });
    if (!driver) {
      // Nothing was started on the call: its queue goes empty.
      cq.Shutdown();
      void* tag = nullptr;
      bool ok = false;
      while (cq.Next(&tag, &ok)) {
      }
      drained = true;
      return Fail(Wrap("start call", driver.error()));
    }
    task = std::move(*driver);
    std::unique_lock<std::mutex> lock(op_mu);
    rw->StartCall(SessionTag(kSessionStart));
    op_cv.wait(lock, [&] { return started.has_value(); });
    if (!*started) return Fail(kSessionStreamEnded);
    return {};
  }

  ~Session() {
    if (!drained) {
      cq.Shutdown();
      void* tag = nullptr;
      bool ok = false;
      while (cq.Next(&tag, &ok)) {
      }
    }
  }

  // Ends a call that never began receiving and waits for its task. A call
  // that already failed is asked for its status first (cancelling it would
  // hide the cause); a live one is cancelled.
  void Abandon(bool failed) {
    if (!task.joinable()) return;
    if (!failed) cc.TryCancel();
    PostFinish();
    {
      std::unique_lock<std::mutex> lock(op_mu);
      if (!op_cv.wait_for(lock, std::chrono::seconds(5), [&] { return finished; })) {
        lock.unlock();
        cc.TryCancel();
      }
    }
    task.join();
  }

  // Receiving begins; from here on the task ends the session.
  void StartReceiving() {
    {
      std::lock_guard<std::mutex> lock(op_mu);
      receiving = true;
    }
    PostRead();
    task.detach();
  }

  void PostRead() {
    std::lock_guard<std::mutex> lock(op_mu);
    if (finish_posted) return;
    rw->Read(&in_buf, SessionTag(kSessionRead));
  }
  void PostFinish() {
    std::lock_guard<std::mutex> lock(op_mu);
    if (finish_posted) return;
    finish_posted = true;
    rw->Finish(&status, SessionTag(kSessionFinish));
  }

  // One write or the half-close, waiting at most `limit`. A write that
  // takes longer cancels the call.
  Status Post(SessionOp op, std::optional<bool>& slot, const std::string* bytes, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(op_mu);
    if (finish_posted) return Fail(kSessionStreamEnded);
    slot.reset();
    if (op == kSessionWrite) {
      grpc::Slice slice(*bytes);
      out_buf = grpc::ByteBuffer(&slice, 1);
      rw->Write(out_buf, SessionTag(op));
    } else {
      rw->WritesDone(SessionTag(op));
    }
    if (!op_cv.wait_until(lock, Clock::now() + limit, [&] { return slot.has_value(); })) {
      std::string text = SessionWriteTimeoutText(limit);
      end_reason = text;
      lock.unlock();
      cc.TryCancel();
      return Fail(Error(text));
    }
    if (!*slot) return Fail(kSessionStreamEnded);
    return {};
  }

  void Completed(std::optional<bool>& slot, bool ok) {
    std::lock_guard<std::mutex> lock(op_mu);
    slot = ok;
    op_cv.notify_all();
  }

  // The task: every completion of the call until its queue is drained.
  void Drive() {
    void* tag = nullptr;
    bool ok = false;
    while (cq.Next(&tag, &ok)) {
      switch (static_cast<SessionOp>(reinterpret_cast<uintptr_t>(tag))) {
        case kSessionStart: Completed(started, ok); break;
        case kSessionWrite: Completed(written, ok); break;
        case kSessionWritesDone: Completed(half_closed, ok); break;
        case kSessionRead: Received(ok); break;
        case kSessionFinish: {
          std::lock_guard<std::mutex> lock(op_mu);
          finished = true;
          op_cv.notify_all();
          cq.Shutdown();
          break;
        }
      }
    }
    drained = true;
    bool ended_receiving = false;
    {
      std::lock_guard<std::mutex> lock(op_mu);
      ended_receiving = receiving;
    }
    if (ended_receiving) owner->Finished(*this);
  }

  void StopReceiving() {
    stopped = true;
    cc.TryCancel();
    PostFinish();
  }

  void Received(bool ok) {
    if (stopped || panicked) return;
    try {
      if (!ok) {
        PostFinish();
        return;
      }
      std::vector<grpc::Slice> slices;
      std::string bytes;
      const bool dumped = in_buf.Dump(&slices).ok();
      for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
      in_buf.Clear();
      const pb::Descriptor* type = prep.method->output_type();
      std::unique_ptr<pb::Message> msg(factory->GetPrototype(type)->New());
      if (!dumped || !msg->ParseFromString(bytes)) {
        Push(api::GrpcStreamEventType::kError, api::StreamEventDirectionType::kInbound,
             "decode response message: the bytes do not match " + type->full_name());
        StopReceiving();
        return;
      }
      auto enc = MarshalMessage(*msg, prep.include_defaults);
      if (!enc) {
        Push(api::GrpcStreamEventType::kError, api::StreamEventDirectionType::kInbound, enc.error().message());
        StopReceiving();
        return;
      }
      Push(api::GrpcStreamEventType::kMessage, api::StreamEventDirectionType::kInbound, std::move(enc->json),
           enc->wire);
      PostRead();
    } catch (const std::exception& e) {
      Panic(e.what());
    } catch (...) {
      Panic("unknown failure");
    }
  }

  void Panic(std::string_view what) noexcept {
    panicked = true;
    try {
      owner->logger_.Error("gRPC session: the receiving task failed", {log::F("id", id), log::F("failure", what)});
    } catch (...) {
    }
    PushQuietly(api::GrpcStreamEventType::kError, std::string(kRecvPanicPrefix) + std::string(what));
    stopped = true;
    cc.TryCancel();
    PostFinish();
  }

  // The events of the call's end, once every operation has completed.
  void ReportEnd() {
    if (panicked) return;
    try {
      if (!stopped && !status.ok()) {
        std::string text;
        {
          std::lock_guard<std::mutex> lock(op_mu);
          text = end_reason;
        }
        if (text.empty()) text = status.error_message();
        if (!text.empty()) Push(api::GrpcStreamEventType::kError, api::StreamEventDirectionType::kInbound, text);
      }
      if (!cc.GetServerInitialMetadata().empty()) {
        Push(api::GrpcStreamEventType::kMetadata, api::StreamEventDirectionType::kInbound);
      }
      if (!cc.GetServerTrailingMetadata().empty()) {
        Push(api::GrpcStreamEventType::kTrailers, api::StreamEventDirectionType::kInbound);
      }
      Push(api::GrpcStreamEventType::kComplete, api::StreamEventDirectionType::kInbound);
    } catch (const std::exception& e) {
      Panic(e.what());
    } catch (...) {
      Panic("unknown failure");
    }
  }
};

ConnectionService::ConnectionService(std::shared_ptr<const GrpcService> grpc, log::Logger logger,
                                     SessionOptions options)
    : grpc_(std::move(grpc)), logger_(std::move(logger)), options_(options) {}

ConnectionService::~ConnectionService() {
  std::vector<std::shared_ptr<Session>> all;
  {
    std::lock_guard<std::mutex> lock(mu_);
    conns_.clear();
    for (const auto& [_, s] : running_) all.push_back(s);
  }
  for (const auto& s : all) s->ctx.Cancel();
  all.clear();
  std::unique_lock<std::mutex> lock(mu_);
  idle_.wait(lock, [&] { return running_.empty(); });
}

Result<Context> ConnectionService::Connect(const Context& ctx, const std::string& id, api::GrpcRequestDto request,
                                           EventSink out) {
  auto s = std::make_shared<Session>();
  s->owner = this;
  s->id = id;
  s->out = out ? std::move(out) : [](api::GrpcStreamEventDto) { return false; };
  s->request = std::move(request);
  api::GrpcRequestDto& r = s->request;
  ZEVU_RETURN_IF_ERROR(grpc_->ApplyParams(ctx, r));
  ZEVU_RETURN_IF_ERROR(ValidateStreamingRequest(r));
  ZEVU_ASSIGN_OR_RETURN(s->prep, grpc_->PrepareCall(ctx, r));
  s->factory = std::make_unique<pb::DynamicMessageFactory>(s->prep.files->pool.get());
  s->ctx = ctx.WithCancel();

  // Nothing of a session that did not open stays: its call ends, its task
  // is joined, its connection let go. A send that met the end of the call
  // reports the call's status.
  auto fail = [&](const Error& err) -> Error {
    const bool ended = err.Is(kSessionStreamEnded);
    s->Abandon(ended);
    s->ctx.Cancel();
    Error cause = err;
    if (ended && !s->status.ok()) cause = FromStatus(s->status);
    s->factory.reset();
    s->prep.Release();
    return cause;
  };
  if (auto st = CheckMetadata(s->prep.outgoing); !st) return Fail(fail(st.error()));
  if (auto st = s->Open(s); !st) return Fail(fail(st.error()));
  {
    std::lock_guard<std::mutex> lock(s->send_mu);
    for (const auto& m : EnabledMessages(r.messages)) {
      if (auto st = SendOne(*s, m.payload.value_or("")); !st) return Fail(fail(st.error()));
    }
    if (!s->prep.ClientStreaming()) {
      s->send_closed = true;
      if (auto st = s->Post(kSessionWritesDone, s->half_closed, nullptr, options_.write_timeout); !st) {
        return Fail(fail(st.error()));
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    conns_[id] = s;
    running_[s.get()] = s;
  }
  s->StartReceiving();
  return s->done;
}

// Under the session's send lock.
Status ConnectionService::SendOne(Session& s, const std::string& payload) {
  ZEVU_ASSIGN_OR_RETURN(std::unique_ptr<pb::Message> msg, BuildRequestMessage(*s.factory, s.prep.method, payload));
  auto enc = MarshalMessage(*msg, s.prep.include_defaults);
  std::string wire;
  if (enc) {
    wire = std::move(enc->wire);
    s.Push(api::GrpcStreamEventType::kMessage, api::StreamEventDirectionType::kOutbound, std::move(enc->json), wire);
  } else if (!msg->SerializeToString(&wire)) {
    return Fail("marshal message: the message could not be encoded");
  }
  auto st = s.Post(kSessionWrite, s.written, &wire, options_.write_timeout);
  // A send that did not finish leaves the stream unusable for sending.
  if (!st && !st.error().Is(kSessionStreamEnded)) s.send_closed = true;
  return st;
}

std::shared_ptr<ConnectionService::Session> ConnectionService::Find(std::string_view id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = conns_.find(id);
  return it == conns_.end() ? nullptr : it->second;
}

Status ConnectionService::SendMessage(std::string_view id, std::string_view payload) {
  auto s = Find(id);
  if (!s) return Fail(std::string(kErrSessionNotFound) + std::string(id));
  std::lock_guard<std::mutex> lock(s->send_mu);
  if (s->send_closed) return Fail(std::string(kErrRequestStreamClosed));
  ZEVU_ASSIGN_OR_RETURN(std::string resolved, grpc_->ResolveMessagePayload(s->ctx, s->request, std::string(payload)));
  return SendOne(*s, resolved);
}

Status ConnectionService::CloseSend(std::string_view id) {
  auto s = Find(id);
  if (!s) return Fail(std::string(kErrSessionNotFound) + std::string(id));
  std::lock_guard<std::mutex> lock(s->send_mu);
  if (s->send_closed) return {};
  s->send_closed = true;
  return s->Post(kSessionWritesDone, s->half_closed, nullptr, options_.write_timeout);
}

void ConnectionService::Close(std::string_view id) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    s = std::move(it->second);
    conns_.erase(it);
  }
  s->ctx.Cancel();
}

size_t ConnectionService::size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return conns_.size();
}

// On the session's task, once its call has ended: the final events, then
// the session's context ends, its connection is let go, its entry leaves
// the table and the done signal fires.
void ConnectionService::Finished(Session& s) {
  s.ReportEnd();
  s.ctx.Cancel();
  {
    // Waits for a send in progress: its write has already failed.
    std::lock_guard<std::mutex> lock(s.send_mu);
    s.send_closed = true;
    s.factory.reset();
    s.prep.Release();
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = conns_.find(s.id);
    if (it != conns_.end() && it->second.get() == &s) conns_.erase(it);
  }
  {
    std::lock_guard<std::mutex> lock(s.emit_mu);
    s.emit_ended = true;
  }
  s.done.Cancel();
  std::lock_guard<std::mutex> lock(mu_);
  running_.erase(&s);
  idle_.notify_all();
}

}  // namespace zevu::grpc_run
