// A private PostgreSQL 15 cluster on loopback, never run as root.
#pragma once

#include <string_view>

#include "tests/peers/peer.h"

namespace zevu::peers {

struct PostgresOptions {
  std::vector<std::string> settings;  // more server settings, "name=value" (passed as -c)
  Duration timeout{90000};
};

struct Postgres : Peer {
  std::string host;  // "127.0.0.1"
  int port = 0;
  std::string user;      // "postgres", the cluster's superuser
  std::string password;  // random; TCP connections use scram-sha-256
  std::string database;  // "postgres"
  // A libpq connection string ("host=... port=... user=... password=...
  // dbname=..."); `database` empty means the default one.
  std::string ConnInfo(std::string_view database = {}) const;
  // psql -X -A -t -v ON_ERROR_STOP=1 -c `sql` as the superuser.
  RunResult Psql(std::string_view sql, std::string_view database = {}) const;
};

// initdb (as the postgres user when the tests run as root) and postgres in
// the foreground, TCP only; waits until the server asks a new connection to
// authenticate.
Postgres StartPostgres(const PostgresOptions& options = {});

}  // namespace zevu::peers
