"""One reachable broker of each of the seven families, for the benchmarks
that measure the backend holding them (bench/load, bench/startup): the
peers (Redis, RabbitMQ, NATS, etcd, Tarantool, librdkafka's mock Kafka
cluster and our Jolokia fake for Artemis) started on loopback by the peer
starter (build/bin/zevu_web_peers), and the seven broker records that
register them through the interface.
"""
import json
import os
import subprocess
import sys


def start_peers(build):
    """The peer starter's process (it stops the peers when its standard
    input closes) and what it reported of each peer."""
    peers_bin = os.path.join(build, "bin", "zevu_web_peers")
    if not os.access(peers_bin, os.X_OK):
        subprocess.run(["cmake", "--build", build, "--target", "zevu_web_peers"], check=True,
                       stdout=subprocess.DEVNULL)
    names = ["redis", "rabbitmq", "nats", "etcd", "tarantool", "kafka-mock", "jolokia"]
    proc = subprocess.Popen([peers_bin, *names], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    got = {}
    for line in proc.stdout:
        msg = json.loads(line)
        if msg.get("ready"):
            return proc, got
        got[msg["peer"]] = msg
    proc.wait()
    sys.exit(f"the peers did not start (status {proc.returncode})")


def stop_peers(proc):
    proc.stdin.close()
    try:
        proc.wait(60)
    except subprocess.TimeoutExpired:
        proc.kill()


def broker_bodies(p, prefix="load"):
    """The seven POST /core/brokers/management bodies for the peers `p`."""
    r, mq, t, j = p["redis"], p["rabbitmq"], p["tarantool"], p["jolokia"]
    return [
        {"type": "KAFKA", "name": f"{prefix}-kafka", "bootstrapServers": p["kafka-mock"]["bootstrap"]},
        {"type": "RABBITMQ", "name": f"{prefix}-rabbitmq", "host": mq["host"], "port": int(mq["port"]),
         "managementPluginUrl": mq["management"], "username": mq["user"], "password": mq["password"]},
        {"type": "ARTEMIS", "name": f"{prefix}-artemis", "url": j["url"], "username": j["user"],
         "password": j["password"]},
        {"type": "TARANTOOL", "name": f"{prefix}-tarantool", "url": f'{t["host"]}:{t["port"]}', "username": t["user"],
         "password": t["password"]},
        {"type": "REDIS", "name": f"{prefix}-redis", "url": f'{r["host"]}:{r["port"]}', "password": r["password"]},
        {"type": "ETCD", "name": f"{prefix}-etcd", "host": p["etcd"]["endpoint"]},
        {"type": "NATS", "name": f"{prefix}-nats", "url": p["nats"]["url"]},
    ]
