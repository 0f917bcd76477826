/*
 * Starts a tarantool server for a test and runs Lua on it from a second process. The launch writes
 * the init script and the caller's Lua as two files and passes the folder, user, password and
 * memory size in the environment. The script creates the user, runs the caller's Lua and then
 * leaves its listening address in a file, which the launch waits for before it probes the server.
 * Eval() connects later with the same credentials.
 */
#include "tests/peers/tarantool.h"

#include "tests/peers/internal.h"

namespace zevu::peers {

namespace {

// The init file reads what varies from the environment, so that no value
// needs quoting into Lua.
constexpr char kInit[] = R"lua(
local dir = os.getenv('ZEVU_DIR')
box.cfg{
  listen = '127.0.0.1:0',
  work_dir = dir,
  log = dir .. '/box.log',
  memtx_memory = tonumber(os.getenv('ZEVU_MEMTX_MB')) * 1024 * 1024,
}
zevu_user = os.getenv('ZEVU_USER')
box.schema.user.create(zevu_user, {password = os.getenv('ZEVU_PASSWORD'), if_not_exists = true})
box.schema.user.grant(zevu_user, 'super', nil, nil, {if_not_exists = true})
dofile(dir .. '/extra.lua')
local f = io.open(dir .. '/port.tmp', 'w')
f:write(tostring(box.info.listen))
f:close()
os.rename(dir .. '/port.tmp', dir .. '/port')
)lua";

// net.box client: credentials and code from the environment.
constexpr char kEval[] = R"lua(
local c = require('net.box').connect(os.getenv('ZEVU_URI'), {
  user = os.getenv('ZEVU_USER'), password = os.getenv('ZEVU_PASSWORD'), connect_timeout = 60})
if not c:is_connected() then io.stderr:write(tostring(c.error), '\n') os.exit(2) end
local ok, res = pcall(function() return {c:eval(os.getenv('ZEVU_LUA'), {}, {timeout = 60})} end)
if not ok then io.stderr:write(tostring(res), '\n') os.exit(1) end
print(require('json').encode(res))
os.exit(0)
)lua";

}  // namespace

RunResult Tarantool::Eval(std::string_view lua) const {
  // The client script exits with 2 when it cannot connect and with 1 when the Lua fails, with the
  // reason on stderr in both cases.
  return RunCommand({"tarantool", "-e", kEval},
                    {.env = {"ZEVU_URI=" + host + ":" + std::to_string(port), "ZEVU_USER=" + user,
                             "ZEVU_PASSWORD=" + password, "ZEVU_LUA=" + std::string(lua)},
                     .timeout = Duration(120000)});
}

Tarantool StartTarantool(const TarantoolOptions& o) {
  Tarantool t;
  t.host = "127.0.0.1";
  t.user = o.user;
  // Chosen outside the launch, so a repeated attempt keeps the same password.
  t.password = o.password.empty() ? internal::RandomToken() : o.password;
  auto state = internal::StartPeer("tarantool", o.timeout, [&](internal::Launch& l) {
    internal::WriteFile(l.dir() + "/init.lua", kInit);
    internal::WriteFile(l.dir() + "/extra.lua", o.init_lua);
    l.AddLog(l.dir() + "/box.log");
    l.Start({.name = "tarantool",
             .argv = {"tarantool", l.dir() + "/init.lua"},
             .env = {"ZEVU_DIR=" + l.dir(), "ZEVU_USER=" + t.user, "ZEVU_PASSWORD=" + t.password,
                     "ZEVU_MEMTX_MB=" + std::to_string(o.memtx_memory_mb)},
             .cwd = l.dir()});
    std::string listen = l.WaitForFile("its port", l.dir() + "/port");
    t.port = std::stoi(listen.substr(listen.rfind(':') + 1));
    l.AddPorts({t.port});
    l.WaitUntil("an answer to IPROTO_PING", [&] { return internal::TarantoolPing(t.port); });
  });
  internal::Access::Attach(t, std::move(state));
  return t;
}

}  // namespace zevu::peers
