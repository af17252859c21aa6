// The page's module rendering every record in use of a record file, as the
// page's "Save all" walks it: slices of whole records copied into the
// module's memory, one WAV rendered at a time, nothing written. Runs under
// node, or with --chromium in headless chromium (the same walk, in a page
// from file:// beside the file, with the page's policy and its module
// script, the file given to a file input). Prints, as
// render_loop does, the first walk's time (cold: the engine's first
// compile of the module), the median of WARM_WALKS walks after WARM_UP
// more (warm), both in milliseconds, the records in use and a checksum
// that must equal render_loop's for the same file.
//
// With --pairs, the module's walks in chromium and a native loop's
// (render_loop --serve) alternate, walk by walk, both warm, so that the
// machine's changing load falls on both alike: PAIRS pairs after
// WARM_UP of each, the order swapping every pair; prints the medians of
// each and of the pairs' ratios, with their spreads.
//
//   node module_render.js PAGE_FOLDER PATH [--chromium PATH NODE_MODULES]
//   node module_render.js PAGE_FOLDER PATH --pairs PAIRS NATIVE CHROMIUM NODE_MODULES
"use strict";
const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const readline = require("readline");
const { moduleBytes, openInChromium, inChromium } = require("./page_harness.js");
const { benchWalk } = require("./module_walk.js");

const [page, input, mode, ...rest] = process.argv.slice(2);

// Runs where the module is, in node or in the page: `bytes` is the
// module, `file` the record file; it needs only benchWalk besides.
function measure(bytes, file) {
  const WARM_UP = 3;
  const WARM_WALKS = 7;
  const exports = new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports;

  function walk(everyByte) {
    let checksum = 0;
    const inUse = benchWalk(exports, file, (wav) => {
      checksum = (checksum + wav.length) >>> 0;
      for (let at = 0; everyByte && at < wav.length; at++) {
        checksum = (Math.imul(checksum, 31) + wav[at]) >>> 0;
      }
    });
    return { inUse, checksum };
  }

  function timedWalk() {
    const start = performance.now();
    walk(false);
    return performance.now() - start;
  }

  const cold = timedWalk();
  for (let i = 0; i < WARM_UP; i++) {
    timedWalk();
  }
  const warm = [];
  for (let i = 0; i < WARM_WALKS; i++) {
    warm.push(timedWalk());
  }
  warm.sort((a, b) => a - b);
  const checked = walk(true);
  return `${cold.toFixed(3)} ${warm[WARM_WALKS >> 1].toFixed(3)} ${checked.inUse} ${checked.checksum}`;
}

// In the page, the module comes from rudidi-module.js as the page loads it.
const inPage = `async (arg, file) => {
  const bytes = Uint8Array.from(atob(RUDIDI_MODULE_BASE64), (c) => c.charCodeAt(0));
  return (${measure})(bytes, new Uint8Array(await file.arrayBuffer()));
}`;

// In the page: the module started on the file, and a walk of it that
// resolves to its time in milliseconds, as window.benchWalkOnce.
const walkInPage = `async (arg, file) => {
  const bytes = Uint8Array.from(atob(RUDIDI_MODULE_BASE64), (c) => c.charCodeAt(0));
  const exports = new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports;
  const records = new Uint8Array(await file.arrayBuffer());
  window.benchWalkOnce = () => {
    const start = performance.now();
    benchWalk(exports, records, () => {});
    return performance.now() - start;
  };
  return true;
}`;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const spread = (values, digits = 1) =>
  `${Math.min(...values).toFixed(digits)}-${Math.max(...values).toFixed(digits)}`;

async function pairs(count, native, chromium, modules) {
  const server = childProcess.spawn(native, [input, "--serve"],
    { stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: server.stdout })[Symbol.asyncIterator]();
  const nativeWalk = async () => {
    server.stdin.write("walk\n");
    return Number((await lines.next()).value);
  };
  const opened = await openInChromium({ chromium, nodeModules: modules,
    folder: path.dirname(input), file: input,
    scripts: [path.join(page, "rudidi-module.js"), path.join(__dirname, "module_walk.js")] });
  try {
    await opened.run(walkInPage, null);
    const moduleWalk = () => opened.run("() => window.benchWalkOnce()", null);
    for (let i = 0; i < 3; i++) {
      await moduleWalk();
      await nativeWalk();
    }
    const inModule = [];
    const inNative = [];
    for (let i = 0; i < count; i++) {
      if (i % 2 === 0) {
        inModule.push(await moduleWalk());
        inNative.push(await nativeWalk());
      } else {
        inNative.push(await nativeWalk());
        inModule.push(await moduleWalk());
      }
    }
    const ratios = inModule.map((ms, i) => ms / inNative[i]);
    console.log(`${count} pairs, warm: module in chromium ${median(inModule).toFixed(1)} ms ` +
      `(${spread(inModule)}), ${path.basename(native)} ${median(inNative).toFixed(1)} ms ` +
      `(${spread(inNative)}); ratio of the medians ` +
      `${(median(inModule) / median(inNative)).toFixed(2)}, median of the pairs' ratios ` +
      `${median(ratios).toFixed(2)} (${spread(ratios, 2)})`);
  } finally {
    await opened.close();
    server.stdin.end();
  }
}

if (mode === "--pairs") {
  pairs(Number(rest[0]), rest[1], rest[2], rest[3]);
} else if (mode === "--chromium") {
  const [chromiumPath, nodeModules] = rest;
  inChromium({
    chromium: chromiumPath,
    nodeModules,
    folder: path.dirname(input),
    scripts: [path.join(page, "rudidi-module.js"), path.join(__dirname, "module_walk.js")],
    file: input,
    measure: inPage,
    arg: null,
  }).then((line) => console.log(line));
} else {
  console.log(measure(moduleBytes(page), new Uint8Array(fs.readFileSync(input))));
}
