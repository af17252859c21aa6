// The page's module rendering every record in use of a record file, as the
// page's "Save all" walks it: slices of whole records copied into the
// module's memory, one WAV rendered at a time, nothing written. Prints the
// time in milliseconds, the records in use and a checksum that must equal
// render_loop's for the same file.
//
//   node module_render.js PAGE_FOLDER PATH
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const [page, input] = process.argv.slice(2);
const context = { atob, WebAssembly, Promise, Uint8Array, Int32Array, String, Math };
vm.createContext(context);
for (const script of ["rudidi-module.js", "records.js"]) {
  vm.runInContext(fs.readFileSync(path.join(page, script), "utf8"), context);
}
const file = fs.readFileSync(input);

function walk(converter, pass) {
  const exports = converter.exports;
  const memory = new Uint8Array(exports.memory.buffer);
  let inUse = 0;
  let checksum = 0;
  for (const slice of converter.slicesOf(file.length)) {
    const bytes = file.subarray(slice[2], slice[3]);
    memory.set(bytes, exports.slice_address());
    for (let index = slice[0]; index < slice[1]; index++) {
      const length = exports.render_wav(bytes.length, index - slice[0]);
      if (length === 0) {
        continue;
      }
      checksum = (checksum + length) >>> 0;
      if (pass === 1) {
        const wav = memory.subarray(exports.wav_address(), exports.wav_address() + length);
        for (let at = 0; at < length; at++) {
          checksum = (Math.imul(checksum, 31) + wav[at]) >>> 0;
        }
      }
      inUse++;
    }
  }
  return { inUse, checksum };
}

vm.runInContext("RudidiRecords", context).load().then((converter) => {
  const start = process.hrtime.bigint();
  walk(converter, 0);
  const milliseconds = Number(process.hrtime.bigint() - start) / 1e6;
  const checked = walk(converter, 1);
  console.log(`${milliseconds.toFixed(3)} ${checked.inUse} ${checked.checksum}`);
});
