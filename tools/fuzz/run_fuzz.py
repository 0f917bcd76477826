#!/usr/bin/env python3
"""A property-based fuzz of the interface from its descriptions.

Schemathesis (pinned in tools/fuzz/requirements.txt, installed by
scripts/install-fuzz-deps into build/fuzz-venv) generates requests from
api/core.yaml and api/context.yaml against a fresh backend (build/bin/zevu)
that has a real Redis and a real Kafka broker of tests/peers registered.
The backend runs with core dumps allowed; when it dies, the run says how
and where its core went.

    run_fuzz.py --size short   # the suite's pass: a few examples an operation
    run_fuzz.py --size long    # every operation at the default example count

It fails on a crash of the backend, on a request that gets no answer within
its limit (a hang), and on a 5xx answer outside the list of allowed ones
(tools/fuzz/hooks.py: the stubs and the catalogue entries whose status is
500 by design), and on an answer that its description does not allow
(status, media type, body; --no-conformance leaves that out).
Operations that delete brokers run last, so the others keep theirs.
"""
import argparse
import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
CHECKOUT = HERE.parent.parent


def log(text):
    print(f"fuzz: {text}", flush=True)


def wait_until(what, pred, limit, step=0.2):
    end = time.monotonic() + limit
    while True:
        got = pred()
        if got:
            return got
        if time.monotonic() > end:
            raise SystemExit(f"fuzz: timed out after {limit} s waiting for {what}")
        time.sleep(step)


def start_peers(peer_run, names, limit):
    """zevu_peer_run with `names`; their addresses once every one is up."""
    proc = subprocess.Popen([str(peer_run), *names], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    where = {}
    end = time.monotonic() + limit
    for line in proc.stdout:
        line = line.rstrip("\n")
        m = re.match(r"^(\S+) up in \d+ ms: (.*)$", line)
        if m:
            where[m.group(1)] = m.group(2)
        if line == "ready":
            return proc, where
        if time.monotonic() > end:
            break
    proc.kill()
    raise SystemExit(f"fuzz: the peers did not come up: {proc.stderr.read()[-4000:]}")


def core_pattern():
    try:
        return Path("/proc/sys/kernel/core_pattern").read_text().strip()
    except OSError:
        return "(unknown)"


class Backend:
    """build/bin/zevu over fresh stores in `folder`, with core dumps allowed."""

    def __init__(self, binary, folder):
        self.folder = folder
        self.log_path = folder / "backend.log"
        self.out_path = folder / "requests.log"

        def allow_cores():
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            os.setsid()

        env = dict(os.environ, SERVER_PORT="0")
        self.proc = subprocess.Popen(
            [str(binary), "-db-path", str(folder / "zevu.db"), "-workflow-db-path", str(folder / "workflow.db"),
             "-log-level", "info"],
            cwd=folder, env=env, stdout=open(self.out_path, "w"), stderr=open(self.log_path, "w"),
            preexec_fn=allow_cores)
        self.port = wait_until("the backend to listen", self._listening, 120)
        wait_until("the backend's /health", lambda: self.call("GET", "/health")[0] == 200, 120)

    def _listening(self):
        if self.proc.poll() is not None:
            self.died()
        m = re.search(r"http server started on 127\.0\.0\.1:(\d+)", self.out_path.read_text(errors="replace"))
        return int(m.group(1)) if m else None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"} if data else {})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return r.status, r.read().decode(errors="replace")
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode(errors="replace")
        except OSError as e:
            return 0, str(e)

    def alive(self):
        return self.proc.poll() is None

    def died(self):
        code = self.proc.poll()
        how = f"signal {-code}" if code is not None and code < 0 else f"exit status {code}"
        cores = sorted(str(p) for p in self.folder.glob("core*"))
        where = ", ".join(cores) if cores else f"none in {self.folder}; the kernel's core_pattern is {core_pattern()!r}"
        tail = self.log_path.read_text(errors="replace")[-3000:]
        raise SystemExit(f"fuzz: THE BACKEND DIED ({how}); core: {where}\n--- its log's end ---\n{tail}")

    def stop(self):
        if self.alive():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()


def schemathesis(venv, spec, url, out, args, name):
    """One run of the CLI; its JUnit report's cases and failures."""
    junit = out / f"{name}.xml"
    cmd = [str(venv / "bin" / "st"), "run", str(spec), "--url", url, "--report", "junit",
           "--report-junit-path", str(junit), *args]
    env = dict(os.environ, SCHEMATHESIS_HOOKS="hooks", PYTHONPATH=str(HERE))
    log(" ".join(cmd[1:]))
    r = subprocess.run(cmd, env=env, cwd=out, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    (out / f"{name}.txt").write_text(r.stdout)
    # The run's closing summary: operations, the test cases (requests) and
    # their failures by kind.
    lines = r.stdout.splitlines()
    start = next((i for i, l in enumerate(lines) if l.startswith("API Operations:")), len(lines))
    for line in lines[start:]:
        if line.strip() and not line.startswith(("Reports:", "  - JUnit", "Seed:", "For more")):
            print(f"  {line}")
    return r.returncode, junit


def failures_by_kind(junit):
    """Failures counted by kind from the JUnit report: each kind with the
    operations it was found on."""
    kinds = {}
    if not junit.exists():
        return kinds
    text = junit.read_text(errors="replace")
    for case in re.finditer(r'<testcase name="([^"]*)"[^>]*?(?:/>|>(.*?)</testcase>)', text, re.S):
        for title in re.findall(r"^- (ST\d+ [^\n]*)$", case.group(2) or "", re.M):
            kinds.setdefault(title[:100], []).append(case.group(1))
    return kinds


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--size", choices=["short", "long"], default="short")
    ap.add_argument("--build", default=str(CHECKOUT / "build"))
    ap.add_argument("--out", default=None, help="report folder (default build/fuzz/<size>)")
    ap.add_argument("--no-conformance", dest="conformance", action="store_false",
                    help="do not fail on answers their description does not allow")
    ap.add_argument("--max-examples", type=int, default=None)
    ap.add_argument("--workers", type=int, default=2)
    opts = ap.parse_args()
    build = Path(opts.build).resolve()
    venv = build / "fuzz-venv"
    if not (venv / "bin" / "st").exists():
        raise SystemExit(f"fuzz: schemathesis is not installed in {venv}: run scripts/install-fuzz-deps")
    out = Path(opts.out or build / "fuzz" / opts.size).resolve()
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    conformance = opts.conformance
    examples = opts.max_examples or (2 if opts.size == "short" else 100)  # 100: schemathesis's default

    peers, where = start_peers(build / "bin" / "zevu_peer_run", ["redis", "kafka"], 900)
    log(f"peers: {where}")
    stores = Path(tempfile.mkdtemp(prefix="zevu-fuzz-", dir=out))
    backend = Backend(build / "bin" / "zevu", stores)
    log(f"backend on port {backend.port}, stores and any core in {stores}")
    try:
        redis_port = re.search(r"port (\d+)", where["redis"]).group(1)
        kafka = where["kafka"].split()[0]
        for body in ({"type": "REDIS", "name": "redis", "url": f"127.0.0.1:{redis_port}"},
                     {"type": "KAFKA", "name": "kafka", "bootstrapServers": kafka}):
            status, text = backend.call("POST", "/core/brokers/management", body)
            if status != 200:
                raise SystemExit(f"fuzz: the {body['type']} broker was not registered: {status} {text}")

        checks = ["not_a_server_error_outside_the_list"]
        if conformance:
            checks += ["status_code_conformance", "content_type_conformance", "response_schema_conformance"]
        common = ["--checks", ",".join(checks), "--max-examples", str(examples), "--workers", str(opts.workers),
                  "--request-timeout", "60", "--generation-deterministic", "--suppress-health-check", "all",
                  "--phases", "examples,fuzzing"]
        url = f"http://127.0.0.1:{backend.port}"
        results = []
        # The broker-deleting operations last: first every other operation.
        results.append(schemathesis(venv, CHECKOUT / "api/core.yaml", url, out,
                                    common + ["--exclude-path-regex", "^/core/brokers/management(/delete.*)?$",
                                              "--exclude-method", "DELETE"], "core"))
        if not backend.alive():
            backend.died()
        results.append(schemathesis(venv, CHECKOUT / "api/core.yaml", url, out,
                                    common + ["--include-method", "DELETE"], "core-deletes"))
        if not backend.alive():
            backend.died()
        results.append(schemathesis(venv, CHECKOUT / "api/context.yaml", url, out, common, "context"))
        if not backend.alive():
            backend.died()
        failed = False
        for code, junit in results:
            kinds = failures_by_kind(junit)
            for kind, where in sorted(kinds.items(), key=lambda kv: -len(kv[1])):
                print(f"  {len(where):6d}  {kind}")
                for operation in where:
                    print(f"          {operation}")
            failed = failed or code != 0
        log(f"reports in {out}")
        log("the backend stayed up" + ("; failures above" if failed else "; no failures"))
        return 1 if failed else 0
    finally:
        backend.stop()
        peers.stdin.close()
        try:
            peers.wait(60)
        except subprocess.TimeoutExpired:
            os.killpg(peers.pid, signal.SIGKILL)


if __name__ == "__main__":
    sys.exit(main())
