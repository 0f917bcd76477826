-- A small stand-in for the Tarantool queue module, for the tests: tubes
-- recorded in the "_queue" space (name, id, space name, kind, options),
-- each tube's tasks in a space of its own as {task_id, status, data} with
-- the module's status letters, identifiers counted from 0, and the tube
-- calls put, take (with a wait in seconds), ack, release, bury, kick,
-- delete and drop, plus queue.statistics(name).
local fiber = require('fiber')

local queue = {tube = {}}

local READY, TAKEN, DONE, BURIED, DELAYED = 'r', 't', '-', '!', '~'

local function registry()
  local s = box.space._queue
  if s == nil then
    s = box.schema.space.create('_queue', {if_not_exists = true})
    s:create_index('tube', {type = 'tree', parts = {1, 'string'}, if_not_exists = true})
  end
  return s
end

local Tube = {}
Tube.__index = Tube

local function attach(name, space_name)
  local t = setmetatable({
    name = name,
    space = box.space[space_name],
    cond = fiber.cond(),
    calls = {put = 0, take = 0, ack = 0, bury = 0, kick = 0, release = 0, touch = 0, ttl = 0, ttr = 0,
             delay = 0, delete = 0},
  }, Tube)
  queue.tube[name] = t
  return t
end

function queue.create_tube(name, kind, opts)
  local reg = registry()
  if reg:get{name} ~= nil then
    if opts ~= nil and opts.if_not_exists then return queue.tube[name] end
    error('Tube "' .. name .. '" already exists')
  end
  local sp = box.schema.space.create(name)
  sp:create_index('task_id', {type = 'tree', parts = {1, 'unsigned'}})
  sp:create_index('status', {type = 'tree', parts = {2, 'string', 1, 'unsigned'}})
  local id = 0
  for _, t in reg:pairs() do
    if t[2] >= id then id = t[2] + 1 end
  end
  reg:insert{name, id, name, kind, opts or setmetatable({}, {__serialize = 'map'})}
  return attach(name, name)
end

local function task_of(self, id)
  local t = self.space:get{id}
  if t == nil then error('Task ' .. tostring(id) .. ' not found') end
  return t
end

function Tube:put(data, opts)
  local last = self.space.index.task_id:max()
  local id = last == nil and 0 or last[1] + 1
  local status = READY
  if opts ~= nil and opts.delay ~= nil and opts.delay > 0 then status = DELAYED end
  if data == nil then data = box.NULL end
  local t = self.space:insert{id, status, data}
  self.calls.put = self.calls.put + 1
  self.cond:broadcast()
  return t
end

function Tube:take(timeout)
  local deadline = fiber.clock() + (timeout or 0)
  while true do
    local t = self.space.index.status:min{READY}
    if t ~= nil and t[2] == READY then
      self.calls.take = self.calls.take + 1
      return self.space:update({t[1]}, {{'=', 2, TAKEN}})
    end
    local left = deadline - fiber.clock()
    if left <= 0 then return nil end
    self.cond:wait(left)
  end
end

function Tube:ack(id)
  local t = task_of(self, id)
  if t[2] ~= TAKEN then error('Task ' .. tostring(id) .. ' was not taken') end
  self.space:delete{id}
  self.calls.ack = self.calls.ack + 1
  return t:update({{'=', 2, DONE}})
end

function Tube:release(id)
  local t = task_of(self, id)
  if t[2] ~= TAKEN then error('Task ' .. tostring(id) .. ' was not taken') end
  self.calls.release = self.calls.release + 1
  local r = self.space:update({id}, {{'=', 2, READY}})
  self.cond:broadcast()
  return r
end

function Tube:bury(id)
  task_of(self, id)
  self.calls.bury = self.calls.bury + 1
  return self.space:update({id}, {{'=', 2, BURIED}})
end

function Tube:kick(count)
  local kicked = 0
  for _, t in self.space.index.status:pairs({BURIED}) do
    if kicked >= (count or 1) then break end
    self.space:update({t[1]}, {{'=', 2, READY}})
    kicked = kicked + 1
  end
  self.calls.kick = self.calls.kick + kicked
  if kicked > 0 then self.cond:broadcast() end
  return kicked
end

function Tube:delete(id)
  local t = task_of(self, id)
  self.space:delete{id}
  self.calls.delete = self.calls.delete + 1
  return t
end

function Tube:drop()
  self.space:drop()
  registry():delete{self.name}
  queue.tube[self.name] = nil
  return true
end

function queue.statistics(name)
  local t = queue.tube[name]
  if t == nil then return nil end
  local tasks = {ready = 0, taken = 0, done = 0, buried = 0, delayed = 0, total = 0}
  local names = {[READY] = 'ready', [TAKEN] = 'taken', [DONE] = 'done', [BURIED] = 'buried', [DELAYED] = 'delayed'}
  for _, task in t.space:pairs() do
    local k = names[task[2]]
    if k ~= nil then tasks[k] = tasks[k] + 1 end
    tasks.total = tasks.total + 1
  end
  return {tasks = tasks, calls = t.calls}
end

return queue
