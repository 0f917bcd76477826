// What the starters of the fakes share: the ready file a fake writes once
// it listens, the environment of the fakes written against the npm packages
// of tests/fakes/package.json, one call to a fake's control endpoint, and a
// readiness probe made of such a call.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/peers/internal.h"

namespace zevu::fakes::internal {

// Waits for the ready file a fake writes in its folder once it listens
// ("<host> <port> [<port> ...]") and returns its ports. `npm`: the fake runs
// on the npm packages, so the failure says how to install them.
std::vector<int> WaitForReadyPorts(peers::internal::Launch& l, bool npm = false);

// "NODE_PATH=..." for a fake that runs on the npm packages.
std::string NpmNodePath();

// `method` ("GET" or "POST" with `body` as JSON) on `url`, within 10 s: the
// answer's body. Throws peers::StartError, naming `who`, when the fake does
// not answer or answers another status than 200.
std::string ControlCall(std::string_view who, const std::string& url, std::string_view method = "GET",
                        std::string_view body = {});

// A probe for Launch::WaitUntil: ready once `call` returns without throwing.
peers::internal::ProbeResult ProbeByCall(const std::function<void()>& call);

}  // namespace zevu::fakes::internal
