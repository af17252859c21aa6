// What the page's tests share: their arguments, clean-ups that run however
// they end, a scratch folder of their own, a program run with a deadline,
// the record files they read and the native program's outputs for each,
// which are what the page must give, and the page's scripts loaded as the
// page loads them. The tests run on node:test: each check a named test
// that can run alone (--test-name-pattern) with its own timeout.
"use strict";
const childProcess = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { parseArgs } = require("node:util");
const vm = require("node:vm");

// Each native run gets this long unless told otherwise.
const RUN_SECONDS = 60;

// The test's arguments: --name VALUE for each of `names`, every one a
// string; any other argument is an error.
function options(names) {
  return parseArgs({
    options: Object.fromEntries(names.map((name) => [name, { type: "string" }])),
  }).values;
}

const cleanups = [];

// Runs the clean-ups, the last registered first; each test file's after()
// and a signal both end here.
async function cleanUp() {
  while (cleanups.length > 0) {
    try {
      await cleanups.pop()();
    } catch (error) {
      console.error("clean-up failed: " + error.message);
    }
  }
}

for (const signal of ["SIGTERM", "SIGINT"]) {
  process.on(signal, () => {
    cleanUp().then(() => process.exit(1));
  });
}

// A fresh folder at `folder`, removed at the clean-up.
function scratchFolder(folder) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  cleanups.push(() => fs.rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// A folder of a browser's own temporary files (its profile, its downloads,
// its sockets), made TMPDIR for it. It lies in the system's temporary
// folder, not in the scratch folder: a socket's path holds 107 bytes at
// most, and a build tree may lie deeper than that leaves room for. Its name
// is the one the checks for what the tests left behind look for.
function browserTemporaryFolder() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "rudidi-e2e-"));
  cleanups.push(() => removeWhenLeft(folder));
  return folder;
}

// The processes whose environment names `folder`: those a browser started
// with it as TMPDIR or HOME.
function processesOf(folder) {
  const found = [];
  for (const entry of fs.readdirSync("/proc")) {
    let environ = "";
    try {
      environ = /^\d+$/.test(entry) ? fs.readFileSync(`/proc/${entry}/environ`, "latin1") : "";
    } catch (error) {
      // A process that ended meanwhile, or another user's.
    }
    if (environ.split("\0").some((variable) => variable.includes(folder))) {
      found.push(Number(entry));
    }
  }
  return found;
}

// Removes a browser's temporary folder once the processes it left are
// gone: WebKitGTK's web process outlives its driver by a second or so and
// writes its caches there after that, which would make the folder anew.
// Those still running after 10 s are killed, and the folder is removed
// after 20 s whatever is left.
async function removeWhenLeft(folder) {
  const deadline = Date.now() + 10000;
  let left = processesOf(folder);
  while (left.length > 0 && Date.now() < deadline + 10000) {
    if (Date.now() > deadline) {
      for (const pid of left) {
        try {
          process.kill(pid, "SIGKILL");
        } catch (error) {
          // It ended meanwhile.
        }
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
    left = processesOf(folder);
  }
  fs.rmSync(folder, { recursive: true, force: true });
}

// Runs `program` to its end, killed after `seconds`; its output as latin1
// text unless `encoding` says otherwise; other options go to spawnSync.
function run(program, args, { seconds = RUN_SECONDS, encoding = "latin1", ...rest } = {}) {
  const result = childProcess.spawnSync(program, args, {
    encoding,
    maxBuffer: 1 << 28,
    timeout: seconds * 1000,
    killSignal: "SIGKILL",
    ...rest,
  });
  if (result.error) {
    throw new Error(`${program} ${args.join(" ")}: ${result.error.message}`);
  }
  return result;
}

// The record files the tests read, written by make_web_records into
// `folder`, with the bundled example as KRX.DAT.
function makeRecordFiles(generator, example, folder) {
  fs.mkdirSync(folder, { recursive: true });
  const made = run(generator, [folder], { cwd: folder });
  if (made.status !== 0) {
    throw new Error(`make_web_records exited ${made.status}: ${made.stderr}`);
  }
  fs.copyFileSync(example, path.join(folder, "KRX.DAT"));
  return folder;
}

// What `rudidi --list` and `rudidi` give for the record file at `input`,
// run in a folder of their own on a link to it named `name`: the table's
// heading and rows as their cells, its last line, and every WAV by name.
function nativeOutputs(rudidi, input, name, folder) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  fs.linkSync(input, path.join(folder, name));
  const listing = run(rudidi, ["--list", name], { cwd: folder });
  if (listing.status !== 0) {
    throw new Error(`rudidi --list ${name} exited ${listing.status}: ${listing.stdout}`);
  }
  const lines = listing.stdout.split("\n");
  if (lines.pop() !== "" || !lines[0].startsWith("record ")) {
    throw new Error(`rudidi --list ${name}: unexpected table:\n${listing.stdout}`);
  }
  const conversion = run(rudidi, [name], { cwd: folder });
  if (conversion.status !== 0) {
    throw new Error(`rudidi ${name} exited ${conversion.status}: ${conversion.stdout}`);
  }
  const wavs = new Map();
  for (const entry of fs.readdirSync(folder).sort()) {
    if (entry.endsWith(".wav")) {
      wavs.set(entry, fs.readFileSync(path.join(folder, entry)));
    }
  }
  fs.rmSync(folder, { recursive: true, force: true });
  return {
    heading: lines[0].trim().split(/ +/),
    rows: lines.slice(1, -1).map((line) => line.trim().split(/ +/)),
    total: lines[lines.length - 1],
    wavs,
  };
}

// The native outputs of each file of `folder`, made once when first asked.
function nativeCache(rudidi, folder, scratch) {
  const made = new Map();
  return (name) => {
    if (!made.has(name)) {
      made.set(name, nativeOutputs(rudidi, path.join(folder, name), name,
        path.join(scratch, "native")));
    }
    return made.get(name);
  };
}

// What node shares with a browser, for a scope of the page's scripts.
function sharedGlobals() {
  return { atob, WebAssembly, Promise, Uint8Array, Int32Array, ArrayBuffer, String,
    Math, Map, TextEncoder, TextDecoder, setTimeout, clearTimeout, performance };
}

// The page's scripts `names`, from the page's folder, run as the page runs
// them: classic scripts in one global scope, which holds `globals` and
// what node shares with a browser. Returns that scope.
function loadScripts(page, names, globals = {}) {
  const context = { ...sharedGlobals(), ...globals };
  vm.createContext(context);
  for (const name of names) {
    vm.runInContext(fs.readFileSync(path.join(page, name), "utf8"), context, { filename: name });
  }
  return context;
}

// `message` as the other side of a postMessage gets it: the ArrayBuffers
// of `transfer` moved (the sender's left detached, as a browser leaves
// them), everything else as it was.
function moved(message, transfer) {
  const copy = { ...message };
  for (const [key, value] of Object.entries(copy)) {
    if (transfer.includes(value)) {
      copy[key] = structuredClone(value, { transfer: [value] });
    }
  }
  return copy;
}

// A stand-in for the browser's Worker, for the page's scripts under node:
// `Worker` runs the script of a blob: URL in a scope of its own (what node
// shares with a browser, with `self` and postMessage), hands each message
// over in a later task, in order, moving the buffers of its transfer list,
// and ends at terminate(). `live()` is how many have not been ended. With
// `unreadable`, a Blob in a message cannot be read in the worker, as in
// WebKitGTK's from file://; `globals` go into every worker's scope.
function workerStandIn({ unreadable = false, globals = {} } = {}) {
  const { resolveObjectURL } = require("node:buffer");
  const made = [];
  const refused = () => Promise.reject(new Error("NotReadableError: the worker cannot read it"));
  const inWorker = (message) => (!unreadable ? message : Object.fromEntries(
    Object.entries(message).map(([key, value]) => [key, value instanceof Blob ? {
      size: value.size, arrayBuffer: refused,
      slice: () => ({ stream: () => ({ getReader: () => ({ read: refused, cancel: refused }) }) }),
    } : value])));
  class Worker {
    constructor(address) {
      made.push(this);
      this.onmessage = null;
      this.onerror = null;
      this.ended = false;
      const scope = vm.createContext({ ...sharedGlobals(), ...globals,
        postMessage: (message, transfer = []) => {
          const handed = moved(message, transfer);
          setImmediate(() => {
            if (!this.ended && this.onmessage) {
              this.onmessage({ data: handed });
            }
          });
        } });
      scope.self = scope;
      this.started = resolveObjectURL(address).text().then((text) => {
        vm.runInContext(text, scope, { filename: "worker" });
      });
      this.scope = scope;
    }

    postMessage(message, transfer = []) {
      const handed = inWorker(moved(message, transfer));
      this.started.then(() => setImmediate(() => {
        if (!this.ended) {
          this.scope.onmessage({ data: handed });
        }
      }));
    }

    terminate() {
      this.ended = true;
    }
  }
  return { Worker, live: () => made.filter((worker) => !worker.ended).length };
}

// `blob` as a browser may give it: without byte streams (`plain`); with
// its `stallAt`th read (or, with `stallAlways`, every read) never
// answered, as a byte stream of a large file may do, a byte stream's
// buffer taken all the same; with a byte stream's reads of `readBytes` at
// most, so that a stall can come in the middle of a slice; or with its
// stream ending `short` bytes before its size.
function unusualBlob(blob, { plain, stallAt, stallAlways, readBytes, short }) {
  let reads = 0;
  const wrap = (part) => ({
    size: blob.size,
    slice: (from, to) => wrap(blob.slice(from, Math.min(to, blob.size - (short || 0)))),
    arrayBuffer: () => part.arrayBuffer(),
    stream() {
      const stream = part.stream();
      return {
        getReader(options) {
          const byob = options && options.mode === "byob";
          if (plain && byob) {
            throw new TypeError("no byte streams here");
          }
          const reader = stream.getReader(options);
          return {
            read(view) {
              if (byob && readBytes && view.byteLength > readBytes) {
                view = new Uint8Array(view.buffer, view.byteOffset, readBytes);
              }
              if (++reads === stallAt || stallAlways) {
                reader.read(view).catch(() => {});
                return new Promise(() => {});
              }
              return reader.read(view);
            },
            cancel: (reason) => reader.cancel(reason),
          };
        },
      };
    },
  });
  return wrap(blob);
}

// Where the tool a check needs is missing: the reason, and the exit
// status that says so (skipped, or failed under RUDIDI_REQUIRE_TOOLS).
function skipWhole(name, reason) {
  const required = Boolean(process.env.RUDIDI_REQUIRE_TOOLS);
  console.log(`${name}: ${reason}; ${required ? "RUDIDI_REQUIRE_TOOLS is set, so this fails"
    : "skipped"}`);
  process.exit(required ? 1 : 77);
}

module.exports = { options, cleanups, cleanUp, scratchFolder, browserTemporaryFolder, run,
  makeRecordFiles, nativeOutputs, nativeCache, loadScripts, workerStandIn, unusualBlob, skipWhole };
