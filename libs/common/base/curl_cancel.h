// A libcurl transfer that ends when its call's context does: install
// CancelWhenDone as CURLOPT_XFERINFOFUNCTION with the Context as
// CURLOPT_XFERINFODATA (and CURLOPT_NOPROGRESS 0); libcurl then stops with
// CURLE_ABORTED_BY_CALLBACK soon after the context is cancelled or its
// deadline passes.
#pragma once

#include <curl/system.h>

#include "libs/common/base/context.h"

namespace zevu {

inline int CancelWhenDone(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const Context*>(context)->Done() ? 1 : 0;
}

}  // namespace zevu
