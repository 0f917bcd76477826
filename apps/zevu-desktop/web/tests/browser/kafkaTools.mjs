// What the Kafka browser tests ask a real broker directly: kcat and the
// broker's own tools (run from its jars, as the peer harness names them),
// so that each value a page shows is checked against the server itself.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, realpathSync, renameSync, rmSync } from 'node:fs';
import { delimiter, dirname, join } from 'node:path';

export const KCAT = process.env.ZEVU_KCAT || '/usr/bin/kcat';

export function command(argv, input) {
  const r = spawnSync(argv[0], argv.slice(1), { input, encoding: 'utf8', timeout: 240000, maxBuffer: 64 * 1024 * 1024 });
  if (r.error) throw new Error(`${argv.join(' ')}: ${r.error.message}`);
  if (r.status !== 0) throw new Error(`${argv.join(' ')} exited ${r.status}: ${r.stderr}${r.stdout}`);
  return r.stdout;
}

/** `command` without blocking: several of the broker's tools may start side by side. */
export function commandAsync(argv) {
  return new Promise((res, rej) => {
    const child = spawn(argv[0], argv.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    const timer = setTimeout(() => child.kill('SIGKILL'), 240000);
    child.on('error', (e) => rej(new Error(`${argv.join(' ')}: ${e.message}`)));
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      if (code === 0) res(out);
      else rej(new Error(`${argv.join(' ')} exited ${code ?? signal}: ${err}${out}`));
    });
  });
}

// The running JDK's build ("17.0.15+6-Debian-1deb12u1", from the release
// file beside its bin/), in letters a file name can hold; '' when unknown.
let jdkBuild;
function jdk() {
  if (jdkBuild !== undefined) return jdkBuild;
  jdkBuild = '';
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    if (!dir || !existsSync(join(dir, 'java'))) continue;
    try {
      const release = readFileSync(join(dirname(dirname(realpathSync(join(dir, 'java')))), 'release'), 'utf8');
      const m = /^JAVA_RUNTIME_VERSION="?([^"\n]*)"?$/m.exec(release);
      if (m) jdkBuild = m[1].replace(/[^A-Za-z0-9.+-]/g, '_');
    } catch {
      // no release file: no archive
    }
    break;
  }
  return jdkBuild;
}

/**
 * The class-data archive of the tools of the release whose jars are in `lib`,
 * as the peer harness keeps it (tests/peers, ClassArchive): beside lib/, one
 * per JDK build. A tool maps it; the first tool of a release without one
 * writes it at its exit under a name of its own, kept once the tool
 * succeeded. {args: JVM flags, keep(succeeded)}.
 */
function classArchive(lib) {
  const args = ['-Xlog:cds=off', '-Xlog:cds+dynamic=off'];
  const build = jdk();
  if (!build) return { args, keep() {} };
  const dir = join(dirname(lib), 'cds');
  const path = join(dir, `jdk-${build}.jsa`);
  if (existsSync(path)) return { args: [...args, `-XX:SharedArchiveFile=${path}`], keep() {} };
  try {
    mkdirSync(dir, { recursive: true });
  } catch {
    return { args, keep() {} };
  }
  const written = `${path}.${process.pid}-${Math.random().toString(36).slice(2, 10)}.tmp`;
  return {
    args: [...args, `-XX:ArchiveClassesAtExit=${written}`],
    keep(succeeded) {
      try {
        // Whole or not at all: another program sees the archive once it is complete.
        if (succeeded && existsSync(written)) renameSync(written, path);
      } catch {
        // another tool's archive is there: this one is not needed
      }
      rmSync(written, { force: true });
    },
  };
}

/** The broker's helpers for the peer record `peer` ({bootstrap, lib, log4j}). */
export function brokerTools(peer) {
  const kcat = (args, input) => command([KCAT, '-b', peer.bootstrap, ...args], input);
  const java = (cds, main, args) => ['java', '-Xmx256m', '-XX:+UseSerialGC', '-XX:TieredStopAtLevel=1', ...cds.args, `-Dlog4j2.configurationFile=${peer.log4j}`, '-cp', `${peer.lib}/*`, main, '--bootstrap-server', peer.bootstrap, ...args];
  // The group tool gives up after 5 s of its own by default: far too little for a JVM on a busy machine.
  const tool = (main, args) => {
    const cds = classArchive(peer.lib);
    let succeeded = false;
    try {
      const out = command(java(cds, main, main === GROUPS ? [...args, '--timeout', '120000'] : args));
      succeeded = true;
      return out;
    } finally {
      cds.keep(succeeded);
    }
  };
  const toolAsync = async (main, args) => {
    const cds = classArchive(peer.lib);
    let succeeded = false;
    try {
      const out = await commandAsync(java(cds, main, args));
      succeeded = true;
      return out;
    } finally {
      cds.keep(succeeded);
    }
  };
  const createArgs = (name, partitions, configs) => ['--create', '--topic', name, '--partitions', String(partitions), '--replication-factor', '1', ...configs.flatMap((c) => ['--config', c])];
  const GROUPS = 'org.apache.kafka.tools.consumer.group.ConsumerGroupCommand';
  return {
    kcat,
    tool,
    /** Lines "key|value" into one partition. */
    produce(topic, partition, lines) {
      kcat(['-P', '-t', topic, '-p', String(partition), '-K', '|'], `${lines.join('\n')}\n`);
    },
    /** Every record of the topic (or of one partition) from its start: {partition, offset, keySize, valueSize}. */
    records(topic, partition) {
      const out = kcat(['-C', '-t', topic, ...(partition === undefined ? [] : ['-p', String(partition)]), '-o', 'beginning', '-e', '-q', '-f', '%p %o %K %S\n']);
      return out.split('\n').filter(Boolean).map((l) => {
        const [p, o, k, s] = l.split(' ').map(Number);
        return { partition: p, offset: o, keySize: Math.max(0, k), valueSize: Math.max(0, s) };
      });
    },
    /** Every record's partition, offset and key (keys hold no space or line break). */
    keys(topic) {
      const out = kcat(['-C', '-t', topic, '-o', 'beginning', '-e', '-q', '-f', '%p %o %k\n']);
      return out.split('\n').filter(Boolean).map((l) => {
        const [p, o, k] = l.split(' ');
        return { partition: Number(p), offset: Number(o), key: k };
      });
    },
    /** The cluster's topics as kcat lists them: name → partition count. */
    topics() {
      const meta = JSON.parse(kcat(['-L', '-J']));
      return Object.fromEntries(meta.topics.map((t) => [t.topic, t.partitions.length]));
    },
    createTopic(name, partitions, configs = []) {
      tool('org.apache.kafka.tools.TopicCommand', createArgs(name, partitions, configs));
    },
    /** Topics [name, partitions, configs] made side by side. */
    createTopics(list) {
      return Promise.all(list.map(([name, partitions, configs = []]) => toolAsync('org.apache.kafka.tools.TopicCommand', createArgs(name, partitions, configs))));
    },
    /** Every setting of the topic (or of the broker `broker: id`) as kafka-configs describes it: name → value. */
    configs(topic, { broker } = {}) {
      const entity = broker === undefined ? ['--entity-type', 'topics', '--entity-name', topic] : ['--entity-type', 'brokers', '--entity-name', String(broker)];
      const out = tool('kafka.admin.ConfigCommand', ['--describe', '--all', ...entity]);
      const got = {};
      for (const m of out.matchAll(/^\s+([a-z0-9._-]+)=(\S*) sensitive=\w+ synonyms=\{(.*)\}$/gm)) got[m[1]] = { value: m[2], synonyms: m[3] };
      if (!Object.keys(got).length) throw new Error(`kafka-configs described no setting:\n${out}`);
      return got;
    },
    /** The topic's cleanup.policy as the broker describes it. */
    cleanupPolicy(topic) {
      const out = tool('kafka.admin.ConfigCommand', ['--describe', '--all', '--entity-type', 'topics', '--entity-name', topic]);
      const m = /^\s*cleanup\.policy=(\S+)/m.exec(out);
      if (!m) throw new Error(`kafka-configs named no cleanup.policy for ${topic}:\n${out}`);
      return m[1];
    },
    /** The group's committed offsets on `topic` by partition, as kafka-consumer-groups describes them. */
    committed(group, topic) {
      const out = tool(GROUPS, ['--describe', '--group', group]);
      const got = {};
      for (const line of out.split('\n')) {
        const f = line.trim().split(/\s+/);
        if (f[0] === group && f[1] === topic) got[Number(f[2])] = { current: Number(f[3]), end: Number(f[4]), lag: Number(f[5]), consumer: f[6], host: f[7] };
      }
      return got;
    },
    /** The group's state and member count, as kafka-consumer-groups describes them. */
    groupState(group) {
      const out = tool(GROUPS, ['--describe', '--group', group, '--state']);
      const line = out.split('\n').map((l) => l.trim().split(/\s+/)).find((f) => f[0] === group);
      if (!line) throw new Error(`kafka-consumer-groups described no group ${group}:\n${out}`);
      return { state: line.at(-2), members: Number(line.at(-1)) };
    },
    /** The groups the broker lists. */
    groups() {
      return tool(GROUPS, ['--list']).split('\n').map((l) => l.trim()).filter(Boolean);
    },
    /** Sets the group's offsets (it has no member then): `offsets` {partition: offset} on `topic`. */
    setOffsets(group, topic, offsets) {
      const byOffset = new Map();
      for (const [p, o] of Object.entries(offsets)) byOffset.set(o, [...(byOffset.get(o) ?? []), p]);
      for (const [o, ps] of byOffset) tool(GROUPS, ['--reset-offsets', '--group', group, '--topic', `${topic}:${ps.join(',')}`, '--to-offset', String(o), '--execute']);
    },
    /** Makes the group (Empty, no member) with its offsets on every partition of `topic` at `offset`. */
    commitGroup(group, topic, offset) {
      tool(GROUPS, ['--reset-offsets', '--group', group, '--topic', topic, '--to-offset', String(offset), '--execute']);
    },
  };
}

/**
 * A prefix of names for one program's run on the shared broker (the CTest
 * fixture kafka_shared serves every program of the run): its topics and
 * groups never meet another program's, nor an earlier run's.
 */
export function sharedPrefix(program) {
  return `${program}-${Date.now().toString(36)}${Math.floor(Math.random() * 36 ** 3).toString(36).padStart(3, '0')}-`;
}
