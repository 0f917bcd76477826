// The reference of bench/nats/run: a plain nats.c program over one
// JetStream stream.
//
//   zevu_bench_nats_pull fill URL STREAM SUBJECT COUNT   publishes COUNT messages (asynchronously)
//   zevu_bench_nats_pull read URL STREAM COUNT           reads COUNT messages through a pull consumer
//                                                         of its own, acknowledging each batch; prints seconds
#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints the library's text for the status and hands back 1, so main can end with `return
// Die(...)`; a usage error exits with 2 instead.
int Die(const char* what, natsStatus s) {
  std::fprintf(stderr, "%s: %s\n", what, natsStatus_GetText(s));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s fill URL STREAM SUBJECT COUNT | read URL STREAM COUNT\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  natsConnection* nc = nullptr;
  if (natsStatus s = natsConnection_ConnectTo(&nc, argv[2]); s != NATS_OK) return Die("connect", s);
  jsCtx* js = nullptr;
  jsOptions jo;
  jsOptions_Init(&jo);
  // Caps the publishes still awaiting an acknowledgement; at the cap, js_PublishAsync holds the
  // loop back until some arrive.
  jo.PublishAsync.MaxPending = 4096;
  if (natsStatus s = natsConnection_JetStream(&js, nc, &jo); s != NATS_OK) return Die("jetstream", s);

  if (mode == "fill") {
    const long count = std::atol(argv[5]);
    char payload[128];
    for (long i = 0; i < count; ++i) {
      // For i = 7 this gives 46 bytes. A 19-digit i makes 82, so the buffer never truncates and n
      // is the true length, without the terminating NUL.
      int n = std::snprintf(payload, sizeof payload, "{\"n\":%ld,\"text\":\"message number %ld of the bench\"}", i, i);
      if (natsStatus s = js_PublishAsync(js, argv[4], payload, n, nullptr); s != NATS_OK) return Die("publish", s);
    }
    jsPubOptions po;
    jsPubOptions_Init(&po);
    po.MaxWait = 60000;
    // Queuing a message does not mean it is stored, so this waits up to 60 s for the outstanding
    // acknowledgements before the connection is torn down.
    if (natsStatus s = js_PublishAsyncComplete(js, &po); s != NATS_OK) return Die("publish complete", s);
  } else {
    const long count = std::atol(argv[4]);
    auto t0 = std::chrono::steady_clock::now();
    jsSubOptions so;
    jsSubOptions_Init(&so);
    so.Stream = argv[3];
    // Acknowledging one message covers the earlier ones too, which is why a single ack on the last
    // message of a batch is enough.
    so.Config.AckPolicy = js_AckAll;
    so.Config.MaxAckPending = 1 << 20;
    natsSubscription* sub = nullptr;
    if (natsStatus s = js_PullSubscribe(&sub, js, ">", "bench-pull", nullptr, &so, nullptr); s != NATS_OK) {
      return Die("pull subscribe", s);
    }
    long read = 0;
    size_t bytes = 0;
    while (read < count) {
      natsMsgList list{};
      // A count of 2500 is fetched as 1000, 1000 and 500; asking for more than remains could wait
      // out the 5 s time-out.
      int batch = static_cast<int>(std::min<long>(1000, count - read));
      natsStatus s = natsSubscription_Fetch(&list, sub, batch, 5000, nullptr);
      if (s != NATS_OK) return Die("fetch", s);
      for (int i = 0; i < list.Count; ++i) bytes += static_cast<size_t>(natsMsg_GetDataLength(list.Msgs[i]));
      if (list.Count > 0) natsMsg_Ack(list.Msgs[list.Count - 1], nullptr);
      read += list.Count;
      // Frees the messages and resets the list, so the sizes, the ack and the count must be taken
      // first.
      natsMsgList_Destroy(&list);
    }
    natsSubscription_Unsubscribe(sub);
    natsSubscription_Destroy(sub);
    // The durable consumer keeps its position on the server; without it, the next run starts from
    // the first message again. The timing includes this call.
    js_DeleteConsumer(js, argv[3], "bench-pull", nullptr, nullptr);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%ld %zu %.6f\n", read, bytes, secs);
  }
  jsCtx_Destroy(js);
  natsConnection_Destroy(nc);
  nats_Close();
  return 0;
}
