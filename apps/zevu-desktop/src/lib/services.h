// The host services the page calls through the access table: the save
// dialog and the write of the file it chose, the HTTP client, the updater
// and the release of handles. Handles (fetches, offered updates, downloaded
// packages) belong to the web view's current page and go with it.
//
// Arguments and answers (JSON):
//   plugin:dialog|save         {options: {defaultPath, filters: [{name, extensions}]}} -> path | null
//   plugin:fs|write_text_file  {path, contents} -> null; only the path the dialog has just
//                              returned to this page, once
//   plugin:http|fetch          {clientConfig: {method, url, headers: [[name, value]], data: base64 | null}} -> rid
//   plugin:http|fetch_send     {rid} -> {status, statusText, url, headers: [[name, value]]}
//   plugin:http|fetch_read_body {rid} -> {data: base64, done}
//   plugin:http|fetch_cancel, plugin:http|fetch_cancel_body {rid} -> null
//   plugin:updater|check       {} -> null | {rid, version, currentVersion, date, body, rawJson}
//   plugin:updater|download    {rid, event} -> rid of the package; events on `event`:
//                              {event: "Started", data: {contentLength}}, {event: "Progress",
//                              data: {chunkLength}}, {event: "Finished"}
//   plugin:updater|install     {rid, bytesRid} -> null
//   plugin:resources|close     {rid} -> null
#pragma once

#include <cstdint>

#include "apps/zevu-desktop/src/lib/access.h"
#include "apps/zevu-desktop/src/lib/host.h"

namespace zevu::desktop {

// Serves a granted call. False when no service answers the command.
bool HandleServiceCall(const CommandCall& call, const ScopeView& scopes, const Respond& respond);

// Releases everything held for a web view's page.
void ReleasePageResources(uint64_t view_id);

}  // namespace zevu::desktop
