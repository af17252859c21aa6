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
//   node module_render.js PAGE_FOLDER PATH [--chromium PATH NODE_MODULES]
"use strict";
const fs = require("fs");
const path = require("path");
const { moduleBytes, inChromium } = require("./page_harness.js");
const { benchWalk } = require("./module_walk.js");

const [page, input, mode, chromiumPath, nodeModules] = process.argv.slice(2);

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

if (mode === "--chromium") {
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
