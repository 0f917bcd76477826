#!/usr/bin/env python3
"""Counts the objects one small change of api/core.yaml recompiles, from the
build's own log (.ninja_log).

  recompiles.py BUILD_DIR SPEC KIND
  KIND: response   a response code added to a Redis operation
        operation  a Redis operation added (a stub)
        enum       a value added to RedisDataType (used by Redis path values)
        enum-wide  a value added to BrokerType (used by every broker record)

Builds, applies the change, builds again and lists the objects whose entry
in .ninja_log changed; then puts the description back and builds again.
Run it on a built tree with nothing else building there."""
import os, re, subprocess, sys

build, spec, kind = sys.argv[1:4]
env = dict(os.environ)
def ninja():
    # ZEVU_BUILD_JOBS: the build's jobs (3 unless said: a shared machine).
    jobs = os.environ.get('ZEVU_BUILD_JOBS', '3')
    subprocess.run(['ninja', '-C', build, '-j' + jobs], check=True, stdout=subprocess.DEVNULL, env=env)
def log_state():
    # output -> mtime recorded by its last run (ninja may recompact the log)
    out = {}
    with open(os.path.join(build, '.ninja_log')) as f:
        for l in f.read().splitlines()[1:]:
            p = l.split('\t')
            if len(p) == 5:
                out[p[3]] = p[2]
    return out

RESP = """  /core/redis/brokers/{brokerName}/config:
    get:
      operationId: getRedisBrokerConfig
      tags:
      - redis
      parameters:
      - name: brokerName
        in: path
        required: true
        schema:
          type: string
      responses:
"""
# A stub (x-zevu-unimplemented), so that the family's handler need not
# implement it.
OP = """  /core/redis/brokers/{brokerName}/fanoutprobe:
    get:
      operationId: getRedisFanoutProbe
      tags:
      - redis
      x-zevu-unimplemented: true
      parameters:
      - name: brokerName
        in: path
        required: true
        schema:
          type: string
      responses:
        '200':
          description: OK
          content:
            application/json:
              schema:
                $ref: '#/components/schemas/RedisBrokerConfigurationDto'
"""
orig = open(spec).read()
if kind == 'response':
    assert RESP in orig
    new = orig.replace(RESP, RESP + "        '404':\n          description: Not found\n")
elif kind == 'operation':
    assert RESP in orig
    new = orig.replace(RESP, OP + RESP)
elif kind == 'enum':
    old = "    RedisDataType:\n      type: string\n      enum:\n      - HASH\n"
    assert old in orig
    new = orig.replace(old, old + "      - HYPERLOG\n")
elif kind == 'enum-wide':
    m = re.search(r"    BrokerType:\n      type: string\n      enum:\n", orig)
    assert m
    new = orig[:m.end()] + "      - AAA_PROBE\n" + orig[m.end():]
else:
    sys.exit('kind?')
ninja()
before = log_state()
try:
    with open(spec, 'w') as f: f.write(new)
    ninja()
    after = log_state()
finally:
    with open(spec, 'w') as f: f.write(orig)
objs = sorted(o for o, t in after.items() if o.endswith('.o') and before.get(o) != t)
print('%s: %d objects' % (kind, len(objs)))
for o in objs: print('  ', o)
ninja()
