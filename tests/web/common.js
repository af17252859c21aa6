// What the page's tests share: their arguments, a scratch folder of their
// own that is removed however they end, a deadline for the whole test, and
// the native program's outputs for a record file, which are what the page
// must give.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const childProcess = require("child_process");

// Each native run gets this long; the test as a whole gets its own
// deadline, below ctest's timeout, so that it names what hung.
const RUN_SECONDS = 60;

function options() {
  const parsed = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2) {
    parsed[argv[i].replace(/^--/, "")] = argv[i + 1];
  }
  return parsed;
}

const cleanups = [];

function cleanUp() {
  while (cleanups.length > 0) {
    try {
      cleanups.pop()();
    } catch (error) {
      console.error("clean-up failed: " + error.message);
    }
  }
}

// A folder of the browser's own temporary files (its profile, its
// downloads, its singleton socket), made TMPDIR for it and removed with the
// test. It lies in the system's temporary folder, not in the scratch
// folder: a socket's path holds 107 bytes at most, and a build tree may lie
// deeper than that leaves room for. Its name is the one the checks for
// what the tests left behind look for.
function browserTemporaryFolder() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "rudidi-e2e-"));
  cleanups.push(() => fs.rmSync(folder, { recursive: true, force: true }));
  process.env.TMPDIR = folder;
  return folder;
}

// Runs `body` with a fresh scratch folder; exits 0 when it resolves, 1 when
// it throws or passes the deadline.
function runTest(name, scratch, deadlineSeconds, body) {
  const timer = setTimeout(() => {
    console.error(`${name}: did not finish within ${deadlineSeconds} s`);
    cleanUp();
    process.exit(1);
  }, deadlineSeconds * 1000);
  for (const signal of ["SIGTERM", "SIGINT"]) {
    process.on(signal, () => {
      cleanUp();
      process.exit(1);
    });
  }
  fs.rmSync(scratch, { recursive: true, force: true });
  fs.mkdirSync(scratch, { recursive: true });
  cleanups.push(() => fs.rmSync(scratch, { recursive: true, force: true }));
  Promise.resolve()
    .then(body)
    .then(
      () => {
        clearTimeout(timer);
        cleanUp();
        console.log(`${name}: passed`);
        process.exit(0);
      },
      (error) => {
        clearTimeout(timer);
        console.error(`${name}: FAILED: ${error && error.stack ? error.stack : error}`);
        cleanUp();
        process.exit(1);
      },
    );
}

function run(program, args, cwd) {
  const result = childProcess.spawnSync(program, args, {
    cwd,
    encoding: "latin1",
    timeout: RUN_SECONDS * 1000,
    killSignal: "SIGKILL",
  });
  if (result.error) {
    throw new Error(`${program} ${args.join(" ")}: ${result.error.message}`);
  }
  return result;
}

// What `rudidi --list` and `rudidi` give for the record file at `input`,
// run in a folder of their own on a copy named `name`: the table's rows
// as their cells, its last line, and every WAV by name.
function nativeOutputs(rudidi, input, name, folder) {
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder, { recursive: true });
  fs.copyFileSync(input, path.join(folder, name));
  const listing = run(rudidi, ["--list", name], folder);
  if (listing.status !== 0) {
    throw new Error(`rudidi --list ${name} exited ${listing.status}: ${listing.stdout}`);
  }
  const lines = listing.stdout.split("\n");
  if (lines.pop() !== "" || !lines[0].startsWith("record ")) {
    throw new Error(`rudidi --list ${name}: unexpected table:\n${listing.stdout}`);
  }
  const conversion = run(rudidi, [name], folder);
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
    rows: lines.slice(1, -1).map((line) => line.trim().split(/ +/)),
    total: lines[lines.length - 1],
    wavs,
  };
}

function fail(text) {
  throw new Error(text);
}

module.exports = { options, runTest, nativeOutputs, cleanups, fail, run, browserTemporaryFolder };
