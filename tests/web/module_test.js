// The module against the native program, under node: for the example and
// every generated record file, every row of `rudidi --list` and every WAV
// of `rudidi`, byte for byte, through the same script the page uses
// (records.js) on the same module the page loads (rudidi-module.js).
//
//   node module_test.js --rudidi PATH --generator PATH --example PATH
//        --page FOLDER --scratch FOLDER
"use strict";
const assert = require("node:assert/strict");
const { test, before, after } = require("node:test");
const fs = require("fs");
const path = require("path");
const vm = require("vm");
const { options, cleanUp, scratchFolder, makeRecordFiles, nativeCache } = require("./common.js");

const args = options();
const TEST_MS = 120000;

// The page's two scripts, run as the page runs them: classic scripts in
// one global scope.
function loadPageScripts() {
  const context = { atob, WebAssembly, Promise, Uint8Array, Int32Array, ArrayBuffer, String, Math,
    Map, setTimeout, clearTimeout, performance };
  vm.createContext(context);
  for (const script of ["rudidi-module.js", "records.js"]) {
    vm.runInContext(fs.readFileSync(path.join(args.page, script), "utf8"), context, {
      filename: script,
    });
  }
  return vm.runInContext("RudidiRecords", context);
}

let converter;
let inputs;
let native;

before(async () => {
  const scratch = scratchFolder(args.scratch);
  inputs = makeRecordFiles(args.generator, args.example, path.join(scratch, "inputs"));
  native = nativeCache(args.rudidi, inputs, scratch);
  converter = await loadPageScripts().load();
});
after(cleanUp);

// A record file as the page gets it: in memory, or read from the disk as
// it is asked for (the largest).
async function blobOf(name) {
  const file = path.join(inputs, name);
  if (fs.statSync(file).size > 64 << 20) {
    return fs.openAsBlob(file);
  }
  return new Blob([fs.readFileSync(file)]);
}

function rowCells(row) {
  return [row.number, row.slots, row.end, row.data, row.seconds, row.sound, row.output].map(String);
}

// The listing's rows as words, with the table of integers behind them.
async function listing(blob, name) {
  const table = await converter.listFile(blob, name, () => {});
  const rows = [];
  for (let place = 0; place < table.count; place++) {
    rows.push(table.row(place));
  }
  return { rows, table, total: `${table.count} of ${table.records} records in use` };
}

async function allWavs(blob, listed) {
  const wavs = new Map();
  await converter.eachWav(blob, listed.table, (output, bytes) =>
    wavs.set(output, Buffer.from(bytes)), () => true);
  return wavs;
}

function assertRows(name, rows, total) {
  const expected = native(name);
  assert.deepEqual(rows.map(rowCells), expected.rows, `${name}: the rows of rudidi --list`);
  assert.equal(total, expected.total, `${name}: the last line of rudidi --list`);
}

function assertWavs(name, wavs) {
  const expected = native(name);
  assert.deepEqual([...wavs.keys()].sort(), [...expected.wavs.keys()], `${name}: the WAVs' names`);
  for (const [output, bytes] of expected.wavs) {
    assert.ok(bytes.equals(wavs.get(output)), `${name}: ${output} differs from rudidi's`);
  }
}

function recordFiles() {
  return ["KRX.DAT"].concat(fs.readdirSync(inputs).filter((entry) => entry !== "KRX.DAT" &&
    entry !== "BIG.DAT").sort());
}

test("every row, every WAV of Save all's walk, and each WAV alone equal rudidi's", {
  timeout: TEST_MS }, async () => {
  let records = 0;
  for (const name of recordFiles()) {
    const blob = await blobOf(name);
    const listed = await listing(blob, name);
    assertRows(name, listed.rows, listed.total);
    const wavs = await allWavs(blob, listed);
    assertWavs(name, wavs);
    // Each record's WAV made alone, as the page's download and play make it.
    const alone = new Map();
    for (const row of listed.rows) {
      alone.set(row.output, Buffer.from(await converter.renderWav(blob, row.index)));
    }
    assertWavs(name, alone);
    records += wavs.size;
  }
  assert.ok(records >= 500, `only ${records} records in use in all the files: the fixtures ` +
    "lost their records");
});

test("the fixtures hold every end word, all and limit at 511 slots, and full slices' ends", {
  timeout: TEST_MS }, () => {
  const ends = native("ENDS.DAT").rows;
  for (const word of ["zero", "range", "limit", "all"]) {
    assert.ok(ends.some((row) => row[2] === word), `ENDS.DAT has no row that ends "${word}"`);
  }
  for (const word of ["limit", "all"]) {
    assert.ok(ends.some((row) => row[2] === word && row[1] === "511"),
      `ENDS.DAT has no row that ends "${word}" at 511 slots`);
  }
  const slices = new Map(native("SLICES.DAT").rows.map((row) => [row[0], row]));
  for (const number of ["512", "1024", "1299"]) {
    assert.equal(slices.get(number) && slices.get(number)[1], "511",
      `SLICES.DAT's record ${number} does not use all 511 slots`);
  }
  assert.ok(slices.has("1300"), "SLICES.DAT's last record, cut short, is not in use");
});

// Read from the disk as it is asked for, as a browser reads a File: that
// takes fs.openAsBlob, which node 20 has and node 18 lacks.
const noOpenAsBlob = typeof fs.openAsBlob !== "function";

test("a file of 2^31 - 1 bytes is read, not refused", { timeout: TEST_MS,
  skip: noOpenAsBlob && !process.env.RUDIDI_REQUIRE_TOOLS ?
    `node ${process.versions.node} has no fs.openAsBlob (node 20 has it)` : false,
}, async () => {
  assert.ok(!noOpenAsBlob, `node ${process.versions.node} has no fs.openAsBlob`);
  const blob = await blobOf("BIG.DAT");
  assert.equal(blob.size, 2 ** 31 - 1);
  const listed = await listing(blob, "BIG.DAT");
  assertRows("BIG.DAT", listed.rows, listed.total);
  const alone = new Map();
  for (const row of listed.rows) {
    alone.set(row.output, Buffer.from(await converter.renderWav(blob, row.index)));
  }
  assertWavs("BIG.DAT", alone);
});

// One file listed while another's WAVs are made, each through the one
// slice buffer: every copy must be used before the next lands.
test("a listing of one file and the WAVs of another at once equal rudidi's", {
  timeout: TEST_MS }, async () => {
  const listed = await blobOf("SLICES.DAT");
  const rendered = await blobOf("ENDS.DAT");
  const rows = native("ENDS.DAT").rows;
  const indexes = rows.map((row) => Number(row[0]) - 1);
  const endsListed = await listing(rendered, "ENDS.DAT");
  const [listing1, wavs, alone, listing2] = await Promise.all([
    listing(listed, "SLICES.DAT"),
    allWavs(rendered, endsListed),
    Promise.all(indexes.map((index) => converter.renderWav(rendered, index))),
    listing(rendered, "ENDS.DAT"),
  ]);
  assertRows("SLICES.DAT", listing1.rows, listing1.total);
  assertRows("ENDS.DAT", listing2.rows, listing2.total);
  assertWavs("ENDS.DAT", wavs);
  assertWavs("ENDS.DAT", new Map(rows.map((row, i) => [row[6], Buffer.from(alone[i])])));
});

// `blob` as a browser with no byte streams gives it (`plain`), or with
// its `stallAt`th read never answered, as a byte stream of a large file
// may do: the page must read every slice all the same.
function unusualBlob(blob, { plain, stallAt }) {
  let reads = 0;
  const wrap = (part) => ({
    size: part.size,
    slice: (...range) => wrap(part.slice(...range)),
    arrayBuffer: () => part.arrayBuffer(),
    stream() {
      const stream = part.stream();
      return {
        getReader(options) {
          if (plain && options && options.mode === "byob") {
            throw new TypeError("no byte streams here");
          }
          const reader = stream.getReader(options);
          return {
            read: (...rest) => (++reads === stallAt ? new Promise(() => {}) : reader.read(...rest)),
            cancel: (reason) => reader.cancel(reason),
          };
        },
      };
    },
  });
  return wrap(blob);
}

test("without byte streams, and past a read that stalls, every row and WAV equal rudidi's", {
  timeout: TEST_MS }, async () => {
  const cases = [["SLICES.DAT", { plain: true }], ["MANY.DAT", { plain: true }],
    ["SLICES.DAT", { stallAt: 3 }], ["MANY.DAT", { plain: true, stallAt: 20 }]];
  // The largest file is read from the disk, which node 18 cannot (the test
  // of that file above says so).
  if (!noOpenAsBlob) {
    cases.push(["BIG.DAT", { plain: true }]);
  }
  for (const [name, how] of cases) {
    const blob = unusualBlob(await blobOf(name), how);
    const listed = await listing(blob, name);
    assertRows(name, listed.rows, listed.total);
    assertWavs(name, await allWavs(unusualBlob(await blobOf(name), how), listed));
  }
});
