"""What the RabbitMQ benchmarks share: a rabbitmq-server of Debian's on free
loopback ports with its data in a folder of the caller's, the backend
program started as the shell starts it, and small HTTP and timing helpers.
"""
import base64
import json
import os
import secrets
import signal
import socket
import subprocess
import sys
import time
import urllib.request

SERVER = "/usr/lib/rabbitmq/bin/rabbitmq-server"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def http(port, method, path, body=None, timeout=600):
    """(status, body) of one request on a connection of its own."""
    data = b"" if body is None else json.dumps(body).encode()
    head = (f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
            f"Content-Type: application/json\r\nContent-Length: {len(data)}\r\n\r\n").encode()
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(head + data)
        chunks = []
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            chunks.append(chunk)
    out = b"".join(chunks)
    return int(out[9:12]), out.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in out else b""


def timed(fn):
    t0 = time.perf_counter()
    out = fn()
    return time.perf_counter() - t0, out


def load():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


class Broker:
    """A rabbitmq-server with the management plugin (and `plugins`) in
    `folder`; `procs` collects what stop() ends."""

    def __init__(self, folder, procs, plugins=()):
        if not os.access(SERVER, os.X_OK):
            sys.exit("missing rabbitmq-server (apt-get install rabbitmq-server)")
        self.amqp, self.mgmt, dist, epmd = free_port(), free_port(), free_port(), free_port()
        self.user, self.password = "bench", secrets.token_hex(12)
        with open(os.path.join(folder, "rabbitmq.conf"), "w") as f:
            f.write(f"listeners.tcp.default = 127.0.0.1:{self.amqp}\nmanagement.tcp.ip = 127.0.0.1\n"
                    f"management.tcp.port = {self.mgmt}\nlog.console = false\ndefault_user = {self.user}\n"
                    f"default_pass = {self.password}\ndefault_user_tags.administrator = true\n")
        with open(os.path.join(folder, "enabled_plugins"), "w") as f:
            f.write("[" + ",".join(["rabbitmq_management", *plugins]) + "].\n")
        open(os.path.join(folder, "env.conf"), "w").close()
        os.makedirs(os.path.join(folder, "home"), exist_ok=True)
        node = f"zevubench{self.amqp}@localhost"
        env = dict(os.environ, HOME=os.path.join(folder, "home"), RABBITMQ_CONF_ENV_FILE=os.path.join(folder, "env.conf"),
                   RABBITMQ_CONFIG_FILE=os.path.join(folder, "rabbitmq.conf"),
                   RABBITMQ_ENABLED_PLUGINS_FILE=os.path.join(folder, "enabled_plugins"),
                   RABBITMQ_MNESIA_BASE=os.path.join(folder, "mnesia"), RABBITMQ_LOG_BASE=os.path.join(folder, "log"),
                   RABBITMQ_PID_FILE=os.path.join(folder, "rabbit.pid"), RABBITMQ_NODENAME=node,
                   RABBITMQ_NODE_IP_ADDRESS="127.0.0.1", RABBITMQ_NODE_PORT=str(self.amqp),
                   RABBITMQ_DIST_PORT=str(dist), ERL_EPMD_ADDRESS="127.0.0.1", ERL_EPMD_PORT=str(epmd),
                   RABBITMQ_SERVER_ADDITIONAL_ERL_ARGS="-kernel inet_dist_use_interface {127,0,0,1} -start_epmd false",
                   RABBITMQ_CTL_ERL_ARGS="-start_epmd false")
        procs.append(subprocess.Popen(["epmd", "-port", str(epmd), "-address", "127.0.0.1"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        procs.append(subprocess.Popen([SERVER], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      start_new_session=True))
        self._basic = "Basic " + base64.b64encode(f"{self.user}:{self.password}".encode()).decode()
        deadline = time.time() + 180
        while True:
            try:
                if self.management("/api/overview").status == 200:
                    break
            except OSError:
                pass
            if procs[-1].poll() is not None or time.time() > deadline:
                sys.exit("rabbitmq-server did not answer /api/overview")
            time.sleep(0.2)

    def management(self, path, data=None, method="GET"):
        req = urllib.request.Request(f"http://127.0.0.1:{self.mgmt}{path}", data=data, method=method,
                                     headers={"Authorization": self._basic, "Content-Type": "application/json"})
        return urllib.request.urlopen(req, timeout=600)


def start_backend(build, folder, procs, broker):
    """The backend program as the shell starts it (-log-level debug), with
    `broker` registered as "bench"; its port."""
    zevu = os.path.join(build, "bin", "zevu")
    if not os.access(zevu, os.X_OK):
        sys.exit(f"missing {zevu} (build first)")
    port = free_port()
    env = {"PATH": os.environ.get("PATH", ""), "SERVER_PORT": str(port), "HOME": folder}
    backend = subprocess.Popen(
        [zevu, "-db-path", os.path.join(folder, "zevu.db"), "-workflow-db-path", os.path.join(folder, "workflow.db"),
         "-log-level", "debug"], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs.append(backend)
    deadline = time.time() + 120
    while True:
        try:
            if http(port, "GET", "/health", timeout=2)[0] == 200:
                break
        except OSError:
            pass
        if backend.poll() is not None or time.time() > deadline:
            sys.exit("the backend did not answer /health")
        time.sleep(0.05)
    status, out = http(port, "POST", "/core/brokers/management",
                       {"type": "RABBITMQ", "name": "bench", "host": "127.0.0.1", "port": broker.amqp,
                        "username": broker.user, "password": broker.password,
                        "managementPluginUrl": f"http://127.0.0.1:{broker.mgmt}", "enabled": True})
    if status != 200 or not json.loads(out).get("verified"):
        sys.exit(f"adding the broker answered {status}: {out[:300]!r}")
    return port


def stop(procs):
    for p in reversed(procs):
        try:
            os.killpg(p.pid, signal.SIGTERM) if p.pid == os.getpgid(p.pid) else p.send_signal(signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            p.wait(timeout=40)
        except subprocess.TimeoutExpired:
            p.kill()
