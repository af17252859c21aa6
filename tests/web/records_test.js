// A file's records through the module (records.js, with the reader, the
// rows and the binding it needs) against the native program, under node,
// on the module the page loads (rudidi-module.js): for the example and
// every generated record file, every row of `rudidi --list` and every WAV
// of `rudidi`, byte for byte, from the listing, from "Save all"'s walk and
// from each record alone; the largest file; walks that run at once on a
// clock that always says to pause, so that they interleave at every step;
// and files read without byte streams and past reads that stall, each
// read on the page and in workers (the tests' stand-in for a browser's).
//
//   node records_test.js --rudidi PATH --generator PATH --example PATH
//        --page FOLDER --scratch FOLDER
"use strict";
const assert = require("node:assert/strict");
const { test, before, after } = require("node:test");
const fs = require("node:fs");
const path = require("node:path");
const { options, cleanUp, scratchFolder, makeRecordFiles, nativeCache, loadScripts,
  workerStandIn, unusualBlob } = require("./support.js");

const args = options(["rudidi", "generator", "example", "page", "scratch"]);
const TEST_MS = 120000;
const SCRIPTS = ["rudidi-module.js", "conversion.js", "slice_reader.js", "slice_worker.js",
  "rows.js", "records.js"];

// The page's scripts in a scope of their own, on `clock` where given, and
// reading in workers (the tests' stand-in for a browser's) with
// `inWorkers`: { conversion, records }.
async function pageScripts({ clock, inWorkers } = {}) {
  const scope = loadScripts(args.page, SCRIPTS, { ...(clock ? { performance: clock } : {}),
    ...(inWorkers ? { Worker: workerStandIn().Worker, URL, Blob } : {}) });
  assert.equal(await scope.RudidiSliceWorker.start(), Boolean(inWorkers), "workers read");
  return { conversion: await scope.RudidiConversion.load(), records: scope.RudidiRecords };
}

let page;
let inputs;
let native;

before(async () => {
  const scratch = scratchFolder(args.scratch);
  inputs = makeRecordFiles(args.generator, args.example, path.join(scratch, "inputs"));
  native = nativeCache(args.rudidi, inputs, scratch);
  page = await pageScripts();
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

// The listing's rows as words, with the rows behind them.
async function listing(blob, name, scripts = page) {
  const rows = await scripts.records.listFile(scripts.conversion, blob, name, () => {}, () => {});
  const words = [];
  for (let place = 0; place < rows.count; place++) {
    words.push({ ...rows.row(place) });
  }
  return { words, rows, total: `${rows.count} of ${rows.records} records in use` };
}

async function allWavs(blob, listed, scripts = page) {
  const wavs = new Map();
  await scripts.records.eachWav(scripts.conversion, blob, listed.rows, (output, bytes) =>
    wavs.set(output, Buffer.from(bytes)), () => true);
  return wavs;
}

// Each record's WAV made alone, as a download, Play and the picture make it.
async function wavsAlone(blob, listed, scripts = page) {
  const alone = new Map();
  await Promise.all(listed.words.map(async (row) => {
    alone.set(row.output, Buffer.from(await scripts.records.renderWav(scripts.conversion, blob,
      row.index)));
  }));
  return alone;
}

function assertRows(name, listed) {
  const expected = native(name);
  assert.deepEqual(listed.words.map(rowCells), expected.rows, `${name}: the rows of rudidi --list`);
  assert.equal(listed.total, expected.total, `${name}: the last line of rudidi --list`);
}

function assertWavs(name, wavs) {
  const expected = native(name);
  assert.deepEqual([...wavs.keys()].sort(), [...expected.wavs.keys()], `${name}: the WAVs' names`);
  let differ = 0;
  for (const [output, bytes] of expected.wavs) {
    differ += bytes.equals(wavs.get(output)) ? 0 : 1;
  }
  assert.equal(differ, 0, `${name}: ${differ} of ${expected.wavs.size} WAVs differ from rudidi's`);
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
    assertRows(name, listed);
    const wavs = await allWavs(blob, listed);
    assertWavs(name, wavs);
    assertWavs(name, await wavsAlone(blob, listed));
    records += wavs.size;
  }
  assert.ok(records >= 500, `only ${records} records in use in all the files: the fixtures ` +
    "lost their records");
});

test("the fixtures hold every end word, full slices' ends and a cut record over a whole one", {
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
  // The slice before STALE.DAT's last held a whole record at the place of
  // its cut one, whose list ends where the file does: after slot 100.
  const stale = native("STALE.DAT").rows;
  assert.deepEqual(stale.slice(-2).map((row) => row[1]), ["511", "100"], "STALE.DAT's last rows");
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
  assertRows("BIG.DAT", listed);
  assertWavs("BIG.DAT", await wavsAlone(blob, listed));
});

// A clock that moves 30 ms at every look: every walk pauses at every step,
// so that walks that run at once take turns at each.
function movingClock() {
  let now = 0;
  return { now: () => (now += 30) };
}

// What a person can do at once: a file listed while another's WAVs are
// zipped by Save all, and its records played, pictured and downloaded.
// Every walk uses the one slice buffer of the module in turn, so each copy
// must be used before the next lands.
test("a listing while Save all, Play, the picture and downloads of another file run equals " +
  "rudidi's, walks interleaved at every step", { timeout: TEST_MS }, async () => {
  for (const [listedName, savedName, inWorkers] of [["SLICES.DAT", "MANY.DAT", false],
    ["MANY.DAT", "STALE.DAT", false], ["MANY.DAT", "SLICES.DAT", true]]) {
    const scripts = await pageScripts({ clock: movingClock(), inWorkers });
    const listed = await blobOf(listedName);
    const saved = await blobOf(savedName);
    const savedListing = await listing(saved, savedName, scripts);
    const [listing1, wavs, alone] = await Promise.all([
      listing(listed, listedName, scripts),
      allWavs(saved, savedListing, scripts),
      wavsAlone(saved, savedListing, scripts),
    ]);
    assertRows(listedName, listing1);
    assertWavs(savedName, wavs);
    assertWavs(savedName, alone);
  }
});

test("without byte streams, and past a read that stalls at a slice's start or within one, on " +
  "the page and in workers, every row and WAV equal rudidi's", { timeout: TEST_MS }, async () => {
  // The listing's first slice is 64 records: with reads of 4 KiB, read 20
  // is within it, and read 100 within the second.
  const cases = [["SLICES.DAT", { plain: true }], ["MANY.DAT", { plain: true }],
    ["SLICES.DAT", { stallAt: 3 }], ["MANY.DAT", { plain: true, stallAt: 20 }],
    ["SLICES.DAT", { readBytes: 4096, stallAt: 20 }],
    ["STALE.DAT", { readBytes: 4096, stallAt: 100 }]];
  // The largest file is read from the disk, which node 18 cannot (the test
  // of that file above says so).
  if (!noOpenAsBlob) {
    cases.push(["BIG.DAT", { plain: true }]);
  }
  const inWorkers = await pageScripts({ inWorkers: true });
  for (const [name, how] of cases) {
    for (const scripts of [page, inWorkers]) {
      const listed = await listing(unusualBlob(await blobOf(name), how), name, scripts);
      assertRows(name, listed);
      assertWavs(name, await allWavs(unusualBlob(await blobOf(name), how), listed, scripts));
    }
  }
});
