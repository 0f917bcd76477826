// The hub as the backend serves it (the HTTP frame's middlewares, the user
// id 1, the status destinations), for clients written in other languages:
// the STOMP interoperability tests of the web interface.
//
//   zevu_hub_peer            -> prints "port <n>" once it listens on 127.0.0.1
//
// Then one command per line on standard input, each answered by one line:
//   broker <name> <type> <status> [<previous>]  -> "published <subscriptions>"
//   scenario <id> <name> <status>               -> "published <subscriptions>"
//   notification <user> <id> <sub-type> <type>  -> "published <subscriptions>"
//   subscribers  -> "subscribers <broker-status> <scenario-status> <notifications of user 1>"
//   sessions                                    -> "sessions <n>"
// The end of standard input stops the server.
//
// Routes besides the status destinations: "/app/echo" (OnSend: the body back
// on "/queue/echo") and "/app/fail" (OnSend: fails with "no: route").
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "libs/common/http/middleware.h"
#include "libs/common/http/server.h"
#include "libs/common/hub/server.h"
#include "libs/common/hub/status.h"

using namespace zevu;

int main() {
  hub::Server live({.logger = log::Logger()});
  hub::WSNotificationHandler& status = live.status();
  (void)live.Register({std::string(hub::kNotificationsDestination), status.NotificationsTopic()});
  (void)live.Register({std::string(hub::kScenarioStatusDestination), status.ScenariosTopic()});
  (void)live.Register({std::string(hub::kBrokerStatusDestination), status.BrokersTopic()});
  auto echo = std::make_shared<hub::CommandHandlers>();
  echo->OnSend = [](const Context&, const hub::StompSession& s, const hub::BusMessage& m) -> Status {
    return s->SendToUser("/queue/echo", {{{"content-type", "application/json"}}, m.Body});
  };
  (void)live.Register({"/app/echo", echo});
  auto fail = std::make_shared<hub::CommandHandlers>();
  fail->OnSend = [](const Context&, const hub::StompSession&, const hub::BusMessage&) -> Status {
    return Fail("no: route");
  };
  (void)live.Register({"/app/fail", fail});

  http::ServerOptions opts;
  opts.port = 0;
  http::Server server(opts);
  server.Use(http::CORS());
  server.Use(http::DefaultCallContext());
  server.Use(http::UserID(http::NewStandInUserLookup()));
  live.Mount(server);
  if (auto r = server.Start(); !r) {
    std::fprintf(stderr, "cannot listen: %s\n", r.error().message().c_str());
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string answer;
    if (cmd == "broker") {
      hub::BrokerStatusEvent ev;
      std::string previous;
      in >> ev.brokerName >> ev.brokerType >> ev.status >> previous;
      if (!previous.empty()) ev.previousStatus = previous;
      answer = "published " + std::to_string(status.PublishBrokerStatus(ev));
    } else if (cmd == "scenario") {
      hub::ScenarioStatusEvent ev;
      in >> ev.scenarioId >> ev.scenarioName >> ev.status;
      answer = "published " + std::to_string(status.PublishScenarioStatus(ev));
    } else if (cmd == "notification") {
      int64_t user = 0;
      hub::NotificationEvent ev;
      in >> user >> ev.notificationId >> ev.notificationSubType >> ev.notificationType;
      ev.sender = "ZeVU";
      answer = "published " + std::to_string(status.PublishNotification(user, ev));
    } else if (cmd == "subscribers") {
      answer = "subscribers " + std::to_string(status.BrokerStatusSubscribers()) + " " +
               std::to_string(status.ScenarioStatusSubscribers()) + " " +
               std::to_string(status.NotificationSubscribers(1));
    } else if (cmd == "sessions") {
      answer = "sessions " + std::to_string(live.sessions());
    } else {
      answer = "unknown command " + cmd;
    }
    std::printf("%s\n", answer.c_str());
    std::fflush(stdout);
  }
  (void)server.Shutdown();
  return 0;
}
