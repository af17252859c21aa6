// The module against the native program, under node: for the example and
// every generated record file, every row of `rudidi --list` and every WAV
// of `rudidi`, byte for byte, through the same script the page uses
// (records.js) on the same module the page loads (rudidi-module.js).
//
//   node module_test.js --rudidi PATH --generator PATH --example PATH
//        --page FOLDER --scratch FOLDER
"use strict";
const fs = require("fs");
const path = require("path");
const vm = require("vm");
const { options, runTest, nativeOutputs, fail, run } = require("./common.js");

const args = options();

// The page's two scripts, run as the page runs them: classic scripts in
// one global scope.
function loadPageScripts() {
  const context = { atob, WebAssembly, Promise, Uint8Array, Int32Array, String, Math };
  vm.createContext(context);
  for (const script of ["rudidi-module.js", "records.js"]) {
    vm.runInContext(fs.readFileSync(path.join(args.page, script), "utf8"), context, {
      filename: script,
    });
  }
  return vm.runInContext("RudidiRecords", context);
}

async function moduleOutputs(converter, input, name) {
  const blob = new Blob([fs.readFileSync(input)]);
  const rows = [];
  const count = await converter.listFile(blob, name, (slice) => rows.push(...slice));
  const wavs = new Map();
  await converter.forEachWav(blob, name, (output, bytes) => wavs.set(output, Buffer.from(bytes)));
  // Each record's WAV made alone, as the page's download and play make it.
  for (const row of rows) {
    const alone = Buffer.from(await converter.renderWav(blob, row.index));
    if (!alone.equals(wavs.get(row.output))) {
      fail(`${name}: record ${row.number} rendered alone differs from its slice's`);
    }
  }
  return {
    rows: rows.map((row) => [row.number, row.slots, row.end, row.data, row.seconds, row.sound,
      row.output].map(String)),
    total: `${count.inUse} of ${count.records} records in use`,
    wavs,
  };
}

function compare(name, native, module) {
  const nativeRows = native.rows.map((row) => row.join(" "));
  const moduleRows = module.rows.map((row) => row.join(" "));
  for (let i = 0; i < Math.max(nativeRows.length, moduleRows.length); i++) {
    if (nativeRows[i] !== moduleRows[i]) {
      fail(`${name}: row ${i + 1}: rudidi --list has "${nativeRows[i]}", the module "${moduleRows[i]}"`);
    }
  }
  if (native.total !== module.total) {
    fail(`${name}: rudidi --list ends "${native.total}", the module "${module.total}"`);
  }
  const nativeNames = [...native.wavs.keys()].join(" ");
  const moduleNames = [...module.wavs.keys()].sort().join(" ");
  if (nativeNames !== moduleNames) {
    fail(`${name}: rudidi wrote ${nativeNames || "nothing"}, the module ${moduleNames || "nothing"}`);
  }
  for (const [output, bytes] of native.wavs) {
    if (!bytes.equals(module.wavs.get(output))) {
      fail(`${name}: ${output} differs from rudidi's`);
    }
  }
  return native.wavs.size;
}

runTest("module_test", args.scratch, 240, async () => {
  const inputs = path.join(args.scratch, "inputs");
  fs.mkdirSync(inputs);
  const made = run(args.generator, [inputs], args.scratch);
  if (made.status !== 0) {
    fail(`make_web_records exited ${made.status}: ${made.stderr}`);
  }
  const files = [["KRX.DAT", args.example]].concat(
    fs.readdirSync(inputs).sort().map((entry) => [entry, path.join(inputs, entry)]),
  );
  const converter = await loadPageScripts().load();
  let records = 0;
  for (const [name, input] of files) {
    const native = nativeOutputs(args.rudidi, input, name, path.join(args.scratch, "native"));
    const module = await moduleOutputs(converter, input, name);
    records += compare(name, native, module);
  }
  if (records < 500) {
    fail(`only ${records} records in use in all the files: the fixtures lost their records`);
  }
  console.log(`module_test: ${files.length} files, ${records} records in use, all equal`);
});
