// The launcher addon through Node's own test runner. Scenarios whose output
// matters run in a node child process, so that the addon's lines and those of
// the process it starts can be read byte for byte.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const addonPath = path.join(__dirname, '..', 'build', 'Release', 'movaSoltraOverlay.node');
const { SoltraWin } = require(addonPath);
const binDir = process.env.TARMIN_BIN_DIR || path.join(__dirname, '..', '..', 'build', 'bin');
const hostPath = path.join(binDir, 'TarminOverlay_Runtime');
const testDir = process.env.TARMIN_TEST_DIR || path.join(__dirname, '..', '..', 'build', 'tests');
const standInPath = path.join(testDir, 'telemx_standin');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'soltra-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Runs body (the source of an async function taking the helpers below) in a
// fresh node; it returns a JSON-able result printed as the last line.
function runScenario(body, { cwd, flags = [] } = {}) {
  const script = `
    const { SoltraWin } = require(${JSON.stringify(addonPath)});
    const fs = require('node:fs');
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };
    async function waitFor(fn, ms = 10000) {
      for (const end = Date.now() + ms; Date.now() < end; await sleep(10)) {
        const v = fn();
        if (v) return v;
      }
      return fn();
    }
    const readPid = (file) => waitFor(() => fs.existsSync(file) && Number(fs.readFileSync(file, 'utf8')));
    (${body})({ SoltraWin, fs, sleep, alive, waitFor, readPid }).then((result) => {
      process.stdout.write('RESULT ' + JSON.stringify(result ?? null) + '\\n');
    });`;
  const r = childProcess.spawnSync(process.execPath, [...flags, '-e', script], {
    cwd,
    encoding: 'utf8',
    timeout: 30000,
  });
  assert.equal(r.status, 0, `scenario failed: ${r.stderr}`);
  // A started process may write after the result line.
  const at = r.stdout.lastIndexOf('RESULT ');
  assert.notEqual(at, -1, r.stdout);
  const end = r.stdout.indexOf('\n', at) + 1;
  const out = r.stdout.slice(0, at) + r.stdout.slice(end);
  return { out, result: JSON.parse(r.stdout.slice(at + 7, end)), err: r.stderr };
}

// A command line that records its pid and then waits, like the runtime host.
const waiter = (pidFile) => `/bin/sh -c "echo $$ > ${pidFile}; exec sleep 30"`;

test('the module exports the class SoltraWin with stopOverlay', () => {
  const module = require(addonPath);
  assert.deepEqual(Object.keys(module), ['SoltraWin']);
  assert.equal(SoltraWin.name, 'SoltraWin');
  assert.deepEqual(Object.getOwnPropertyNames(SoltraWin.prototype).sort(), ['constructor', 'stopOverlay']);
  assert.throws(() => SoltraWin.prototype.stopOverlay.call({}), TypeError);
});

test('bad calls throw their error and start nothing', async (t) => {
  const dir = tempDir(t);
  const marker = path.join(dir, 'started');
  const touch = `/usr/bin/touch ${marker}`;
  const cases = [
    [() => SoltraWin(touch, false), "Must be called with 'new'!"],
    [() => new SoltraWin(), 'Expected string'],
    [() => new SoltraWin(touch), 'Expected string'],
    [() => new SoltraWin(touch, false, 1), 'Expected string'],
    [() => new SoltraWin(42, false), 'Expected string'],
    [() => new SoltraWin(new String(touch), false), 'Expected string'],
    [() => new SoltraWin(null, false), 'Expected string'],
    [() => new SoltraWin(touch, 1), 'Expected boolean'],
    [() => new SoltraWin(touch, 'true'), 'Expected boolean'],
    [() => new SoltraWin(touch, new Boolean(true)), 'Expected boolean'],
    [() => new SoltraWin(touch, undefined), 'Expected boolean'],
    // Cut to 259 bytes or ended at the NUL, these would still run touch.
    [() => new SoltraWin(touch + ' ' + 'x'.repeat(259 - touch.length), false), 'Command line longer than 259 bytes of UTF-8'],
    [() => new SoltraWin(touch + ' ' + '\u00e9'.repeat(130), false), 'Command line longer than 259 bytes of UTF-8'],
    [() => new SoltraWin(touch + '\0 ignored', false), 'Command line contains a NUL character'],
  ];
  for (const [call, message] of cases) {
    assert.throws(call, (error) => error instanceof Error && error.message === message, message);
  }
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(fs.existsSync(marker), false);
});

test('a command line of exactly 259 bytes starts as given', async (t) => {
  const dir = tempDir(t);
  const prefix = `/usr/bin/touch ${dir}/`;
  const name = 'n'.repeat(259 - prefix.length - 2) + '\u00e9'; // the last byte counts
  const commandLine = prefix + name;
  assert.equal(Buffer.byteLength(commandLine), 259);
  const { out } = runScenario(
    `async ({ SoltraWin, waitFor, fs }) => {
      new SoltraWin(${JSON.stringify(commandLine)}, false);
      return waitFor(() => fs.existsSync(${JSON.stringify(path.join(dir, name))}));
    }`,
    { cwd: dir },
  );
  assert.equal(out, `Path converted to string: ${commandLine}\n`);
  assert.deepEqual(fs.readdirSync(dir), [name]);
});

test('quotes group as in the Windows rules and no shell runs', (t) => {
  const commandLine = '/bin/echo "a b" ;touch X';
  for (const [showConsole, shown] of [[true, 'a b ;touch X\n'], [false, '']]) {
    const dir = tempDir(t);
    // stdout closes only when echo, too, has let go of it.
    const { out } = runScenario(
      `async ({ SoltraWin }) => { new SoltraWin(${JSON.stringify(commandLine)}, ${showConsole}); }`,
      { cwd: dir },
    );
    assert.equal(out, `Path converted to string: ${commandLine}\n${shown}`, `showConsole ${showConsole}`);
    assert.deepEqual(fs.readdirSync(dir), []);
  }
});

test('stopOverlay ends the process once and prints each time', (t) => {
  const dir = tempDir(t);
  const pidFile = path.join(dir, 'pid');
  const { out, result } = runScenario(
    `async ({ SoltraWin, readPid, alive }) => {
      const overlay = new SoltraWin(${JSON.stringify(waiter(pidFile))}, false);
      const pid = await readPid(${JSON.stringify(pidFile)});
      const before = alive(pid);
      const first = overlay.stopOverlay();
      const after = alive(pid);  // reaped too: the pid is gone at once
      const second = overlay.stopOverlay();
      return { pid, before, after, first: first === undefined, second: second === undefined };
    }`,
  );
  assert.ok(result.pid > 0);
  assert.deepEqual(result, { pid: result.pid, before: true, after: false, first: true, second: true });
  assert.equal(out, `Path converted to string: ${waiter(pidFile)}\nRuntime closed\nRuntime closed\n`);
});

test('a program that cannot start is not reported', () => {
  const { out, result } = runScenario(
    `async ({ SoltraWin }) => {
      const overlay = new SoltraWin('/no/such/program --flag', true);
      overlay.stopOverlay();
      return overlay instanceof SoltraWin;
    }`,
  );
  assert.equal(result, true);
  assert.equal(out, 'Path converted to string: /no/such/program --flag\nRuntime closed\n');
});

test('a collected object closes its handle, leaves the process running and reaps it once it ends', (t) => {
  const dir = tempDir(t);
  const pidFile = path.join(dir, 'pid');
  const { result } = runScenario(
    `async ({ SoltraWin, readPid, waitFor, sleep, fs }) => {
      const pidfds = () => fs.readdirSync('/proc/self/fd').filter((fd) => {
        try { return fs.readlinkSync('/proc/self/fd/' + fd).includes('pidfd'); } catch { return false; }
      }).length;
      // R, S, ... while it runs, Z once it has ended and nobody reaped it.
      const state = (pid) => {
        try {
          const stat = fs.readFileSync('/proc/' + pid + '/stat', 'utf8');
          return stat[stat.lastIndexOf(')') + 2];
        } catch {
          return 'gone';
        }
      };
      const before = pidfds();
      (() => { new SoltraWin(${JSON.stringify(waiter(pidFile))}, false); })();
      const pid = await readPid(${JSON.stringify(pidFile)});
      const held = pidfds();
      let after = held;
      for (let i = 0; i < 50 && after !== before; ++i) {
        global.gc();
        await sleep(10);
        after = pidfds();
      }
      const collected = state(pid);
      process.kill(pid, 'SIGKILL');
      const ended = await waitFor(() => state(pid) === 'gone' && 'gone');
      return { held: held - before, after: after - before, running: !['Z', 'gone'].includes(collected), ended: ended || state(pid) };
    }`,
    { flags: ['--expose-gc'] },
  );
  assert.deepEqual(result, { held: 1, after: 0, running: true, ended: 'gone' });
});

function childrenOf(parentPid, exe) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === parentPid && fs.readlinkSync(`/proc/${entry}/exe`) === exe) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// A port in the runtime host's range that nothing on 127.0.0.1 or ::1
// listens on now, above the kernel's ephemeral ports when that leaves room
// (as the C++ tests' picker does), so other tests and a running host keep theirs.
async function freeHostPort() {
  let low = 49153;
  const high = 65533;
  try {
    const ephemeralHigh = Number(fs.readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[1]);
    if (ephemeralHigh + 1 <= high - 500) low = Math.max(low, ephemeralHigh + 1);
  } catch {
    // no such file: the whole range
  }
  const freeOn = (host, port) => new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', (e) => resolve(e.code === 'EADDRNOTAVAIL' || e.code === 'EAFNOSUPPORT'));
    server.listen({ host, port, ipv6Only: host === '::1' }, () => server.close(() => resolve(true)));
  });
  for (let attempt = 0; attempt < 1000; ++attempt) {
    const port = low + Math.floor(Math.random() * (high - low + 1));
    if (await freeOn('127.0.0.1', port) && await freeOn('::1', port)) return port;
  }
  throw new Error("no free port in the runtime host's range");
}

test('starts the runtime host with its port and stops it', async (t) => {
  if (!fs.existsSync(hostPath)) return t.skip(`no runtime host at ${hostPath}`);
  const dir = tempDir(t);
  // The analytics client, where the engine looks for it: under the current directory.
  const hasClient = fs.existsSync(standInPath);
  if (hasClient) {
    fs.mkdirSync(path.join(dir, 'telemx'));
    fs.copyFileSync(standInPath, path.join(dir, 'telemx', 'telemx.exe'));
    fs.chmodSync(path.join(dir, 'telemx', 'telemx.exe'), 0o755);
  }
  const commandLine = `"${hostPath}" ${await freeHostPort()}`;
  const { out, result } = runScenario(
    `async ({ SoltraWin, waitFor, sleep, alive, fs }) => {
      ${childrenOf.toString()}
      const exe = fs.realpathSync(${JSON.stringify(hostPath)});
      const overlay = new SoltraWin(${JSON.stringify(commandLine)}, false);
      const pids = await waitFor(() => { const p = childrenOf(process.pid, exe); return p.length ? p : null; });
      await sleep(1500);  // a bad port or a failed start would have ended it
      const running = pids !== null && alive(pids[0]);
      const received = ${JSON.stringify(path.join(dir, 'telemx', 'received.txt'))};
      const analytics = ${hasClient} ? await waitFor(() => fs.existsSync(received) && fs.readFileSync(received, 'utf8').includes('SessionStarted') && fs.readFileSync(received, 'utf8')) : null;
      overlay.stopOverlay();
      return { started: pids !== null && pids.length === 1, running, stopped: pids !== null && !alive(pids[0]), analytics };
    }`,
    { cwd: dir },
  );
  assert.equal(out, `Path converted to string: ${commandLine}\nRuntime closed\n`);
  assert.equal(result.started, true);
  assert.equal(result.running, true);
  assert.equal(result.stopped, true);
  if (hasClient) {
    assert.equal(
      result.analytics,
      '{"app":"SoltraSDK", "major":"1", "minor":"0", "build":"1","evcat":"Usages","evname":"SessionStarted"}\n',
    );
  }
});
