// The page's binding of the module (conversion.js, on the module of
// rudidi-module.js) against the native program's `rudidi --list`, under
// node: a whole slice listed in one call, every row made from the table by
// the columns' names the module gives and by the listing's rules, and the
// closing count, for the example, every file make_web_records writes and
// the slice-edge files of make_slice_records; the output names the module
// makes, against the native program's for names of several scripts and at
// the longest a name can be; and what the module refuses.
//
//   node conversion_test.js --rudidi PATH --generator PATH --edges PATH
//        --example PATH --page FOLDER --scratch FOLDER
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test, after, before } = require("node:test");
const { options, cleanUp, scratchFolder, run, loadScripts } = require("./support.js");

const args = options(["rudidi", "generator", "edges", "example", "page", "scratch"]);

let conversion;

before(async () => {
  scratchFolder(args.scratch);
  const scope = loadScripts(args.page, ["rudidi-module.js", "conversion.js"]);
  conversion = await scope.RudidiConversion.load();
});
after(cleanUp);

// What a row of `rudidi --list` says, made from one row of the table by
// the listing's rules: seconds with six decimals, and the output name of
// the module.
function rowText(name, row) {
  const cell = (column) => row[conversion.columns[column]];
  const microseconds = cell("microseconds");
  const seconds = `${Math.floor(microseconds / 1e6)}.${String(microseconds % 1e6).padStart(6, "0")}`;
  return [cell("number"), cell("slots"), conversion.endWords[cell("end")], cell("data"), seconds,
    conversion.soundWords[cell("sound")], conversion.outputName(name, cell("number"))].join(" ");
}

// Lists `bytes` a slice at a time, each slice's rows in one call.
function moduleListing(name, bytes) {
  const columns = conversion.columns.count;
  const records = conversion.recordCount(bytes.length);
  const rows = [];
  for (const [first, after, start, end] of conversion.slicesOf(bytes.length)) {
    const table = conversion.listSlice(bytes.subarray(start, end), first);
    assert.ok(table.length <= (after - first) * columns, `${name}: ${table.length} cells`);
    for (let at = 0; at < table.length; at += columns) {
      const row = table.subarray(at, at + columns);
      const index = row[conversion.columns.index];
      assert.ok(index >= first && index < after,
        `${name}: a row of the slice from ${first} has index ${index}`);
      assert.equal(row[conversion.columns.number], index + 1, `${name}: record ${index}'s number`);
      rows.push(rowText(name, row));
    }
  }
  return { rows, total: `${rows.length} of ${records} records in use` };
}

function nativeListing(input, name) {
  const folder = path.join(args.scratch, "native");
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder);
  fs.copyFileSync(input, path.join(folder, name));
  const listing = run(args.rudidi, ["--list", name], { cwd: folder, encoding: "utf8" });
  assert.equal(listing.status, 0, `rudidi --list ${name}: ${listing.stdout}`);
  const lines = listing.stdout.split("\n");
  assert.equal(lines.pop(), "");
  assert.match(lines.shift(), /^record /);
  fs.rmSync(folder, { recursive: true, force: true });
  return { rows: lines.slice(0, -1).map((line) => line.trim().split(/ +/).join(" ")),
    total: lines[lines.length - 1] };
}

function madeBy(generator, folderName) {
  const folder = path.join(args.scratch, folderName);
  fs.mkdirSync(folder);
  const made = run(generator, [folder], { cwd: args.scratch });
  assert.equal(made.status, 0, `${generator}: ${made.stderr}`);
  return fs.readdirSync(folder).sort().map((entry) => [entry, path.join(folder, entry)]);
}

test("each slice's table gives the rows of rudidi --list, for names of any script", {
  timeout: 240000 }, () => {
  const files = [["KRX.DAT", args.example], ["café-\u202eTAD.wav\u202c-x.DAT", args.example],
    ["記録 ファイル.DAT", args.example], ...madeBy(args.generator, "web"),
    ...madeBy(args.edges, "edges")];
  let rows = 0;
  for (const [name, input] of files) {
    if (fs.statSync(input).size > 64 << 20) {
      continue;
    }
    const native = nativeListing(input, name);
    const module = moduleListing(name, fs.readFileSync(input));
    assert.deepEqual(module.rows, native.rows, `${name}: the rows`);
    assert.equal(module.total, native.total, `${name}: the closing count`);
    rows += native.rows.length;
  }
  // The edge files alone hold 21 records in use; a generator that lost
  // them would leave the comparison nothing to compare.
  assert.ok(rows > 500, `only ${rows} rows in all the files`);
});

test("an output name is the command line's at the longest a name can be, and none past it",
  () => {
  // 1023 bytes with the record number and .wav, as on the command line.
  const longest = "n".repeat(1017);
  assert.equal(conversion.outputName(longest, 1), `${longest}01.wav`);
  assert.equal(conversion.outputName(longest, 99), `${longest}99.wav`);
  assert.equal(conversion.outputName(longest, 100), null);
  assert.equal(conversion.outputName(longest.slice(1), 100), `${longest.slice(1)}100.wav`);
  assert.equal(conversion.outputName(`${longest}n`, 1), null);
  // Multi-byte characters count by their bytes: 339 of three bytes are
  // 1017, and one more than that does not fit.
  const wide = "記".repeat(339);
  assert.equal(conversion.outputName(wide, 7), `${wide}07.wav`);
  assert.equal(conversion.outputName(`${wide}n`, 7), null);
  // The longest file's last record, and none past it.
  const last = conversion.recordCount(conversion.maxFileSize);
  assert.equal(conversion.outputName("BIG.DAT", last), `BIG.DAT${last}.wav`);
  assert.equal(conversion.outputName("BIG.DAT", last + 1), null);
  assert.equal(conversion.outputName("BIG.DAT", 0), null);
});

test("the module names its columns and words, and refuses a slice it cannot hold", () => {
  const exports = conversion.exports;
  const perSlice = exports.slice_records();
  const capacity = perSlice * 2048;
  const lastFirst = exports.file_record_count(exports.max_file_size()) - perSlice;
  new Uint8Array(exports.memory.buffer).fill(1, exports.slice_address(),
    exports.slice_address() + capacity);
  const cases = [
    [-1, 0, -1],
    [capacity + 1, 0, -1],
    [capacity, -1, -1],
    [capacity, lastFirst + 1, -1],
    [2048, lastFirst + perSlice - 1, 1],
    [capacity, lastFirst, perSlice],
    [0, 0, 0],
  ];
  for (const [size, first, rows] of cases) {
    assert.equal(exports.list_slice(size, first), rows, `list_slice(${size}, ${first})`);
  }
  assert.deepEqual(Array.from(conversion.endWords), ["zero", "range", "all", "limit"]);
  assert.deepEqual(Array.from(conversion.soundWords), ["silent", "pulses"]);
});
