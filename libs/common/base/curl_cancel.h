// A libcurl transfer that ends when its call's context does.
//
// CancelWhenDone, installed as CURLOPT_XFERINFOFUNCTION with the Context as
// CURLOPT_XFERINFODATA (and CURLOPT_NOPROGRESS 0), makes libcurl stop with
// CURLE_ABORTED_BY_CALLBACK once the context is cancelled or its deadline
// passes, but only at its next progress call: about once a second while
// the server sends nothing.
//
// CurlRunner ends the transfer at once: it runs the transfer on a multi
// handle of its own and the context's end wakes its wait.
//
//   CurlRunner runner;   // beside an easy handle that is used again
//   CURLcode rc = runner.Perform(ctx, easy);
//
// (Header only: a caller links libcurl itself.)
#pragma once

#include <curl/curl.h>

#include "libs/common/base/context.h"

namespace zevu {

inline int CancelWhenDone(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const Context*>(context)->Done() ? 1 : 0;
}

// Runs the transfers of easy handles one at a time. The multi handle keeps
// the connections of a transfer for the next one, so keep a runner beside
// each easy handle that is used again (a pool's). Not for two threads at
// once.
class CurlRunner {
 public:
  CurlRunner() : multi_(curl_multi_init()) {}
  ~CurlRunner() {
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
  }
  CurlRunner(const CurlRunner&) = delete;
  CurlRunner& operator=(const CurlRunner&) = delete;

  // curl_easy_perform's answer for `easy`; CURLE_ABORTED_BY_CALLBACK when
  // `ctx` ended first (the transfer is then given up at once).
  CURLcode Perform(const Context& ctx, CURL* easy) {
    if (ctx.Done()) return CURLE_ABORTED_BY_CALLBACK;
    if (multi_ == nullptr || curl_multi_add_handle(multi_, easy) != CURLM_OK) return curl_easy_perform(easy);
    CURLcode result = CURLE_OK;
    {
      auto wake = ctx.OnDone([multi = multi_] { curl_multi_wakeup(multi); });
      for (;;) {
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
          result = CURLE_OUT_OF_MEMORY;
          break;
        }
        if (running == 0) {
          result = CURLE_RECV_ERROR;  // (a transfer without its end message)
          int left = 0;
          while (CURLMsg* m = curl_multi_info_read(multi_, &left)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == easy) result = m->data.result;
          }
          break;
        }
        if (ctx.Done()) {
          result = CURLE_ABORTED_BY_CALLBACK;
          break;
        }
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
      }
    }
    curl_multi_remove_handle(multi_, easy);
    return result;
  }

 private:
  CURLM* multi_;
};

}  // namespace zevu
