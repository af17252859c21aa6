// The page's reader of a file's slices (slice_reader.js) under node, on
// files made here: every slice it gives holds the file's bytes of that
// slice, through a byte stream and through a plain one, across the
// windows it streams the file in, and past reads that stall at a slice's
// start, within one, or at a window's edge; a file that gives fewer bytes
// than its size, and one that stalls without end, fail the read.
//
//   node slice_reader_test.js --page FOLDER
"use strict";
const assert = require("node:assert/strict");
const { test } = require("node:test");
const { options, loadScripts, unusualBlob } = require("./support.js");

const args = options(["page"]);
const TEST_MS = 120000;
const SliceReader = loadScripts(args.page, ["slice_reader.js"]).RudidiSliceReader;

// 40 MB of bytes that tell every place apart: a window is 16 MiB.
const SIZE = 40 << 20;
const file = new Uint8Array(SIZE);
for (let at = 0; at < SIZE; at += 4) {
  new DataView(file.buffer).setUint32(at, Math.imul(at, 2654435761) >>> 0, true);
}

// Slices of `first` bytes, then of `rest` bytes, to the end.
function slicesOf(size, first, rest) {
  const slices = [];
  for (let start = 0, k = 0; start < size; k++) {
    const end = Math.min(size, start + (k === 0 ? first : rest));
    slices.push([k, k + 1, start, end]);
    start = end;
  }
  return slices;
}

// Reads every slice and checks its bytes; resolves to the slices read.
async function readAll(blob, slices) {
  const reader = new SliceReader(blob, slices);
  let read = 0;
  for (let got = await reader.read(); got !== null; got = await reader.read()) {
    const [, , start, end] = got.slice;
    assert.equal(got.slice, slices[read], `slice ${read} came out of order`);
    assert.equal(got.bytes.length, end - start, `slice ${read}'s length`);
    assert.ok(Buffer.from(got.bytes).equals(Buffer.from(file.subarray(start, end))),
      `slice ${read} (bytes ${start} to ${end}) differs from the file's`);
    read++;
  }
  return read;
}

test("every slice holds the file's bytes, through either stream, across windows and past " +
  "stalls", { timeout: TEST_MS }, async () => {
  const blob = new Blob([file]);
  // 1 MiB slices after a first of 128 KiB, and an odd size that puts
  // slices across every window's edge.
  const layouts = [slicesOf(SIZE, 128 << 10, 1 << 20), slicesOf(SIZE - 1000, 3 << 10, 999931)];
  // With reads of 64 KiB, read 1 opens the first slice, read 2 is within
  // it; read 257 is the first after the first window's edge.
  const ways = [{}, { plain: true }, { readBytes: 65536, stallAt: 2 },
    { readBytes: 65536, stallAt: 10 }, { readBytes: 65536, stallAt: 257 },
    { plain: true, stallAt: 5 }];
  for (const slices of layouts) {
    for (const how of ways) {
      const read = await readAll(unusualBlob(blob, how), slices);
      assert.equal(read, slices.length, `${JSON.stringify(how)}: slices read`);
    }
  }
});

test("a file that ends before its size, or never answers, fails the read", {
  timeout: TEST_MS }, async () => {
  const blob = new Blob([file.subarray(0, 3 << 20)]);
  for (const how of [{ short: 100 }, { plain: true, short: 100 }]) {
    await assert.rejects(readAll(unusualBlob(blob, how), slicesOf(blob.size, 1 << 20, 1 << 20)),
      /ended before its size/, JSON.stringify(how));
  }
  // Ten stalls are allowed, each 2 s.
  await assert.rejects(readAll(unusualBlob(blob, { stallAlways: true }),
    slicesOf(blob.size, 1 << 20, 1 << 20)), (error) => error.stalled === true);
});
