// The module's listing of a whole slice in one call (list_slice and its
// table) against the native program's `rudidi --list`, under node: every
// row and the closing count, for the example, every file make_web_records
// writes, and the slice-edge files of make_slice_records. The module is the
// one the page loads (rudidi-module.js, run as a classic script).
//
//   node slice_listing_test.js --rudidi PATH --generator PATH
//        --edges PATH --example PATH --page FOLDER --scratch FOLDER
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { test } = require("node:test");
const { parseArgs } = require("node:util");
const vm = require("node:vm");
const { scratchFolder, run } = require("./node_test_support.js");

const args = parseArgs({
  options: Object.fromEntries(
    ["rudidi", "generator", "edges", "example", "page", "scratch"].map((name) => [
      name,
      { type: "string" },
    ]),
  ),
}).values;

const RUN_SECONDS = 60;

scratchFolder(args.scratch);

// The module as the page has it: rudidi-module.js defines its bytes.
function loadModule() {
  const context = { atob };
  vm.createContext(context);
  vm.runInContext(fs.readFileSync(path.join(args.page, "rudidi-module.js"), "utf8"), context);
  const bytes = Buffer.from(vm.runInContext("RUDIDI_MODULE_BASE64", context), "base64");
  return new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports;
}

function cString(exports, address) {
  const bytes = new Uint8Array(exports.memory.buffer);
  const end = bytes.indexOf(0, address);
  return Buffer.from(bytes.subarray(address, end)).toString("latin1");
}

// The columns of the table, in the order the module writes them.
const INDEX = 0;
const NUMBER = 1;
const SLOTS = 2;
const END = 3;
const DATA = 4;
const MICROSECONDS = 5;
const SOUND = 6;

// What a row of `rudidi --list` says, made from one row of the table by
// the listing's rules: seconds with six decimals, and the output name of
// the input's name, the number with two digits at least and ".wav".
function rowText(exports, name, row) {
  const seconds =
    `${Math.floor(row[MICROSECONDS] / 1e6)}.${String(row[MICROSECONDS] % 1e6).padStart(6, "0")}`;
  const output = `${name}${String(row[NUMBER]).padStart(2, "0")}.wav`;
  return [row[NUMBER], row[SLOTS], cString(exports, exports.end_word_address(row[END])),
    row[DATA], seconds, cString(exports, exports.sound_word_address(row[SOUND])), output].join(" ");
}

// Lists `bytes` a slice at a time, each slice's rows in one call.
function moduleListing(exports, name, bytes) {
  const columns = exports.slice_table_columns();
  const records = exports.file_record_count(bytes.length);
  const perSlice = exports.slice_records();
  const rows = [];
  for (let first = 0; first < records; first += perSlice) {
    const after = Math.min(first + perSlice, records);
    const end = after < records ? exports.file_record_offset(after) : bytes.length;
    const slice = bytes.subarray(exports.file_record_offset(first), end);
    new Uint8Array(exports.memory.buffer).set(slice, exports.slice_address());
    const count = exports.list_slice(slice.length, first);
    assert.ok(count >= 0 && count <= after - first, `${name}: list_slice gave ${count}`);
    const table = new Int32Array(exports.memory.buffer, exports.slice_table_address(),
      count * columns);
    for (let at = 0; at < table.length; at += columns) {
      const row = table.subarray(at, at + columns);
      assert.ok(row[INDEX] >= first && row[INDEX] < after,
        `${name}: a row of the slice from ${first} has index ${row[INDEX]}`);
      assert.equal(row[NUMBER], row[INDEX] + 1, `${name}: record ${row[INDEX]}'s number`);
      rows.push(rowText(exports, name, row));
    }
  }
  return { rows, total: `${rows.length} of ${records} records in use` };
}

function nativeListing(input, name) {
  const folder = path.join(args.scratch, "native");
  fs.rmSync(folder, { recursive: true, force: true });
  fs.mkdirSync(folder);
  fs.copyFileSync(input, path.join(folder, name));
  const listing = run(args.rudidi, ["--list", name], RUN_SECONDS,
    { cwd: folder, encoding: "latin1" });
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
  const made = run(generator, [folder], RUN_SECONDS, { cwd: args.scratch, encoding: "latin1" });
  assert.equal(made.status, 0, `${generator}: ${made.stderr}`);
  return fs.readdirSync(folder).sort().map((entry) => [entry, path.join(folder, entry)]);
}

test("each slice's table gives the rows of rudidi --list", { timeout: 240000 }, () => {
  const exports = loadModule();
  const files = [["KRX.DAT", args.example], ...madeBy(args.generator, "web"),
    ...madeBy(args.edges, "edges")];
  let rows = 0;
  for (const [name, input] of files) {
    const native = nativeListing(input, name);
    const module = moduleListing(exports, name, fs.readFileSync(input));
    assert.deepEqual(module.rows, native.rows, `${name}: the rows`);
    assert.equal(module.total, native.total, `${name}: the closing count`);
    rows += native.rows.length;
  }
  // The edge files alone hold 21 records in use; a generator that lost
  // them would leave the comparison nothing to compare.
  assert.ok(rows > 500, `only ${rows} rows in all the files`);
});

test("a slice the buffer cannot hold, or past the largest file, lists nothing", () => {
  const exports = loadModule();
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
  const words = (address) => (code) => {
    const at = exports[address](code);
    return at === 0 ? null : cString(exports, at);
  };
  assert.deepEqual([-1, 0, 1, 2, 3, 4].map(words("end_word_address")),
    [null, "zero", "range", "all", "limit", null]);
  assert.deepEqual([-1, 0, 1, 2].map(words("sound_word_address")),
    [null, "silent", "pulses", null]);
});
