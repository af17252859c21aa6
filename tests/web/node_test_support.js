// What the node:test files of the page's parts share: a scratch folder of
// their own that is removed however they end, and a program run with a
// deadline.
"use strict";
const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const { after } = require("node:test");

// Makes `folder` afresh and removes it after the tests, or on a signal.
function scratchFolder(folder) {
  const remove = () => fs.rmSync(folder, { recursive: true, force: true });
  remove();
  fs.mkdirSync(folder, { recursive: true });
  after(remove);
  for (const signal of ["SIGTERM", "SIGINT"]) {
    process.on(signal, () => {
      remove();
      process.exit(1);
    });
  }
  return folder;
}

// Runs `program` to its end, killed after `seconds`; `options` go to
// spawnSync.
function run(program, args, seconds, options = {}) {
  const result = childProcess.spawnSync(program, args, {
    timeout: seconds * 1000,
    killSignal: "SIGKILL",
    ...options,
  });
  assert.ifError(result.error);
  return result;
}

module.exports = { scratchFolder, run };
