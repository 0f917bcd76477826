"""A real Kafka 4.3 broker for the benchmarks: the peer harness's own
(build/bin/zevu_peer_run kafka: KRaft, broker and controller in one JVM,
from the artifacts tests/peers/java/fetch brought once), with a heap of 2 GB
and the JVM's full compiler in place of the tests' small heap (10,000 topics
exhaust 320 MB: the broker dies of OutOfMemoryError), and its topics made
in batches with the broker's own admin client (under jshell).
"""
import os
import subprocess
import sys
import tempfile
import time

VERSION = "4.3.1"


def lib_dir():
    root = os.environ.get("ZEVU_JAVA_PEERS_DIR") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"), "zevu", "java-peers")
    return os.path.join(root, f"kafka-{VERSION}", "lib")


def start(build, procs):
    """Starts the broker (appended to `procs`); returns its bootstrap address."""
    run = os.path.join(build, "bin", "zevu_peer_run")
    if not os.access(run, os.X_OK):
        sys.exit(f"missing {run} (build first: cmake --build build --target zevu_peer_run)")
    p = subprocess.Popen([run, "--kafka-jvm", "-Xmx2g", "kafka"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    procs.append(p)
    bootstrap = None
    deadline = time.time() + 900  # a first run fetches the artifacts
    for raw in p.stdout:
        line = raw.decode(errors="replace").strip()
        if line.startswith("kafka up in "):
            bootstrap = line.split(": ", 1)[1].split()[0]
        if line == "ready":
            break
        if time.time() > deadline:
            break
    if not bootstrap:
        sys.exit("the Kafka broker did not start: " + p.stderr.read().decode(errors="replace")[-2000:])
    return bootstrap


def create_topics(bootstrap, names, partitions=1):
    """Makes the topics with the broker's own admin client, 1,000 a request."""
    script = f"""
import org.apache.kafka.clients.admin.*;
import java.util.*;
var props = new Properties();
props.put("bootstrap.servers", "{bootstrap}");
props.put("request.timeout.ms", "600000");
props.put("default.api.timeout.ms", "900000");
var admin = Admin.create(props);
var names = java.nio.file.Files.readAllLines(java.nio.file.Path.of(System.getenv("ZEVU_TOPICS")));
for (int i = 0; i < names.size(); i += 1000) {{
  var batch = new ArrayList<NewTopic>();
  for (var n : names.subList(i, Math.min(i + 1000, names.size()))) batch.add(new NewTopic(n, {partitions}, (short) 1));
  admin.createTopics(batch).all().get();
}}
admin.close();
/exit
"""
    with tempfile.TemporaryDirectory() as d:
        listing = os.path.join(d, "topics")
        with open(listing, "w") as f:
            f.write("\n".join(names) + "\n")
        jsh = os.path.join(d, "create.jsh")
        with open(jsh, "w") as f:
            f.write(script)
        env = dict(os.environ, ZEVU_TOPICS=listing)
        r = subprocess.run(["jshell", "-R-Xmx512m", "--class-path", os.path.join(lib_dir(), "*"), jsh],
                           env=env, capture_output=True, timeout=1800)
        if r.returncode != 0 or b"Exception" in r.stdout + r.stderr:
            sys.exit("creating the topics failed: " + (r.stdout + r.stderr).decode(errors="replace")[-2000:])
