// The page's readers of a file's slices under node, on files made here:
// RudidiSliceReader (slice_reader.js), which reads on the page, and the
// readers of RudidiSliceWorker (slice_worker.js), whose workers read, run
// here by the tests' stand-in for a browser's Worker. Every slice either
// gives holds the file's bytes of that slice, through a byte stream and
// through a plain one, across the windows the file is streamed in and the
// workers' shares, and past reads that stall at a slice's start, within
// one, or at a window's edge; a file that gives fewer bytes than its size,
// and one that stalls without end, fail the read. Each reads the next
// slice while the page holds one, into the second of its two buffers, and
// a slice's bytes stay whole until the next read; each worker ends with
// its share; where a worker cannot read the page's files, the page reads.
//
//   node slice_reader_test.js --page FOLDER
"use strict";
const assert = require("node:assert/strict");
const { test } = require("node:test");
const { options, loadScripts, workerStandIn, unusualBlob } = require("./support.js");

const args = options(["page"]);
const TEST_MS = 120000;
const SCRIPTS = ["slice_reader.js", "slice_worker.js"];

// 40 MB of bytes that tell every place apart: a window is 16 MiB at most.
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

// The two ways of reading, each in a scope of its own that counts the
// ArrayBuffers its scripts make, its workers' too: { name, made, live(), reader(blob,
// slices) }; `live` counts the workers not yet ended.
async function readers(how = {}) {
  const ways = [];
  for (const inWorkers of [false, true]) {
    const made = [];
    const counting = {
      ArrayBuffer: function CountedArrayBuffer(size) {
        made.push(size);
        return new ArrayBuffer(size);
      },
    };
    const standIn = workerStandIn({ ...how, globals: counting });
    const scope = loadScripts(args.page, SCRIPTS, {
      ...counting, ...(inWorkers ? { Worker: standIn.Worker, URL, Blob } : {}) });
    const started = await scope.RudidiSliceWorker.start();
    ways.push({ name: inWorkers ? "in workers" : "on the page", made, live: standIn.live,
      started, reader: (blob, slices) => scope.RudidiSliceWorker.reader(blob, slices) });
  }
  return ways;
}

function sameBytes(bytes, [, , start, end]) {
  return bytes.length === end - start &&
    Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).equals(
      Buffer.from(file.buffer, start, end - start));
}

// `blob`, counting the bytes its streams have given: { blob, given() }.
function counted(blob) {
  let given = 0;
  const wrap = (part) => ({
    size: part.size,
    slice: (from, to) => wrap(part.slice(from, to)),
    stream() {
      const stream = part.stream();
      return {
        getReader(options) {
          const reader = stream.getReader(options);
          return {
            read: (view) => reader.read(view).then((result) => {
              given += result.value ? result.value.byteLength : 0;
              return result;
            }),
            cancel: (reason) => reader.cancel(reason),
          };
        },
      };
    },
  });
  return { blob: wrap(blob), given: () => given };
}

// Resolves once `done()` is true, looking again at each task; fails with
// `what` where it is not within WAIT_MS (a stall in the read takes 2 s).
const WAIT_MS = 30000;
async function untilTrue(done, what) {
  const end = Date.now() + WAIT_MS;
  while (!done()) {
    if (Date.now() > end) {
      throw new Error(`${what}: not within ${WAIT_MS} ms`);
    }
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

// Reads every slice and checks its bytes; resolves to the slices read.
async function readAll(way, blob, slices) {
  const reader = way.reader(blob, slices);
  let read = 0;
  for (let got = await reader.read(); got !== null; got = await reader.read()) {
    assert.equal(got.slice, slices[read], `${way.name}: slice ${read} came out of order`);
    assert.ok(sameBytes(got.bytes, got.slice), `${way.name}: slice ${read} (bytes ` +
      `${got.slice[2]} to ${got.slice[3]}) differs from the file's`);
    // The worker of this share and of the next, and the one that stands
    // ready: each worker ends with its share.
    assert.ok(way.live() <= 3, `${way.name}: ${way.live()} workers at slice ${read}`);
    read++;
  }
  return read;
}

test("every slice holds the file's bytes, on the page and in workers, through either stream, " +
  "across windows and shares and past stalls", { timeout: TEST_MS }, async () => {
  const blob = new Blob([file]);
  // 1 MiB slices after a first of 128 KiB; an odd size that puts slices
  // across every window's edge; and 320 slices of 128 KiB, five workers'
  // shares of 64.
  const layouts = [slicesOf(SIZE, 128 << 10, 1 << 20), slicesOf(SIZE - 1000, 3 << 10, 999931)];
  const shares = slicesOf(SIZE, 128 << 10, 128 << 10);
  // With reads of 64 KiB, read 1 opens the first slice, read 2 is within
  // it; read 257 is in the window after the first of 16 MiB, and read 400
  // in the third share.
  const ways = [{}, { plain: true }, { readBytes: 65536, stallAt: 2 },
    { readBytes: 65536, stallAt: 10 }, { readBytes: 65536, stallAt: 257 },
    { plain: true, stallAt: 5 }];
  const cases = layouts.flatMap((slices) => ways.map((how) => [slices, how])).concat(
    [[shares, {}], [shares, { plain: true }], [shares, { readBytes: 65536, stallAt: 400 }]]);
  for (const way of await readers()) {
    assert.equal(way.started, way.name === "in workers", `${way.name}: start()`);
    for (const [slices, how] of cases) {
      const read = await readAll(way, unusualBlob(blob, how), slices);
      assert.equal(read, slices.length, `${way.name}, ${JSON.stringify(how)}: slices read`);
    }
    assert.equal(way.live(), way.name === "in workers" ? 1 : 0,
      `${way.name}: workers not ended, besides the one that stands ready`);
  }
});

test("the next slice is read while the page holds one, into the second of two buffers, and a " +
  "slice stays whole until the next read, past stalls in the slice after it", {
  timeout: TEST_MS }, async () => {
  const slices = slicesOf(SIZE, 128 << 10, 1 << 20);
  // Stalls at the start of the slice read ahead and within it (reads of
  // 64 KiB: read 20 is in the third slice).
  for (const how of [{}, { plain: true }, { readBytes: 65536, stallAt: 3 },
    { readBytes: 65536, stallAt: 20 }, { plain: true, stallAt: 4 }]) {
    for (const way of await readers()) {
      const watched = counted(unusualBlob(new Blob([file]), how));
      const buffers = way.made.length;
      const reader = way.reader(watched.blob, slices);
      for (let k = 0; k < slices.length; k++) {
        const got = await reader.read();
        // The slice after it comes in while this one is held.
        const after = k + 1 < slices.length ? slices[k + 1][3] : SIZE;
        await untilTrue(() => watched.given() >= after, `${way.name}, ${JSON.stringify(how)}: ` +
          `slice ${k + 1} read while slice ${k} is held`);
        await new Promise((resolve) => setImmediate(resolve));
        assert.ok(sameBytes(got.bytes, slices[k]), `${way.name}, ${JSON.stringify(how)}: slice ` +
          `${k} changed while the slice after it was read`);
      }
      assert.equal(await reader.read(), null);
      // A byte stream keeps the buffer of a read it stalled in.
      const lost = how.stallAt && !how.plain ? 1 : 0;
      assert.equal(way.made.length - buffers, 2 + lost, `${way.name}, ${JSON.stringify(how)}: ` +
        `buffers made for ${slices.length} slices`);
    }
  }
});

test("the file is streamed in windows from the first slice's size, each as large as all before " +
  "it, up to 16 MiB", { timeout: TEST_MS }, async () => {
  const slices = slicesOf(SIZE, 128 << 10, 1 << 20);
  for (const way of await readers()) {
    for (const how of [{}, { plain: true }]) {
      const windows = [];
      const blob = unusualBlob(new Blob([file]), how);
      const watched = { size: blob.size, slice: (from, to) => {
        windows.push([from, to]);
        return blob.slice(from, to);
      } };
      assert.equal(await readAll(way, watched, slices), slices.length);
      const expected = [];
      for (let at = 0; at < SIZE;) {
        const size = Math.min(Math.max(at, 128 << 10), 16 << 20);
        expected.push([at, Math.min(SIZE, at + size)]);
        at += size;
      }
      assert.deepEqual(windows, expected, `${way.name}, ${JSON.stringify(how)}: the windows`);
    }
  }
});

test("a file that ends before its size, or never answers, fails the read, and its workers end",
  { timeout: TEST_MS }, async () => {
  const blob = new Blob([file.subarray(0, 3 << 20)]);
  const slices = slicesOf(blob.size, 1 << 20, 1 << 20);
  for (const way of await readers()) {
    for (const how of [{ short: 100 }, { plain: true, short: 100 }]) {
      await assert.rejects(readAll(way, unusualBlob(blob, how), slices), /ended before its size/,
        `${way.name}, ${JSON.stringify(how)}`);
    }
    // Ten stalls are allowed, each 2 s.
    await assert.rejects(readAll(way, unusualBlob(blob, { stallAlways: true }), slices),
      (error) => error.stalled === true, way.name);
    assert.equal(way.live(), way.name === "in workers" ? 1 : 0,
      `${way.name}: workers not ended, besides the one that stands ready`);
  }
});

test("where a worker cannot read the page's files, the page reads them", {
  timeout: TEST_MS }, async () => {
  const [, inWorkers] = await readers({ unreadable: true });
  assert.equal(inWorkers.started, false, "start() found that a worker can read");
  assert.equal(inWorkers.live(), 0, "the worker that could not read was not ended");
  const slices = slicesOf(SIZE, 128 << 10, 1 << 20);
  assert.equal(await readAll(inWorkers, new Blob([file]), slices), slices.length);
  assert.equal(inWorkers.live(), 0, "a worker read where none can");
});
