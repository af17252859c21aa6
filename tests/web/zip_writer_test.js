// The page's zip writer (web/zip_writer.js) under node: zips streamed part
// by part to files in the build tree, each read whole by three readers
// (unzip -t, Python's zipfile, bsdtar) and, by this test itself, from the
// zip layout's rules: the end records' count and offsets, every central
// record and the local header it points at. One zip passes 65,535 entries,
// one passes 4 GiB; the small ones show the end's edges, the UTF-8 names,
// the time (fixed, or the one given) and where the parts go.
//
// Then the writer runs in headless chromium under the page's own policy,
// from file:// into a Blob and from the loopback into a file of the
// origin's private file system, and both must hold the bytes it gives
// under node.
//
//   node zip_writer_test.js --writer web/zip_writer.js --scratch FOLDER
//        [--chromium PATH --node-modules FOLDER]
"use strict";
const assert = require("node:assert/strict");
const childProcess = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const url = require("node:url");
const zlib = require("node:zlib");
const { test, after } = require("node:test");
const { options, cleanUp, scratchFolder, run } = require("./support.js");

const args = options(["writer", "scratch", "chromium", "node-modules"]);
const RudidiZip = require(path.resolve(args.writer));

// Each reader gets this long on a zip of 4 GiB.
const READ_SECONDS = 240;

const readers = [
  ["unzip", ["-v"]],
  ["python3", ["--version"]],
  ["bsdtar", ["--version"]],
].filter(([tool, probe]) => childProcess.spawnSync(tool, probe).error !== undefined);
if (readers.length > 0) {
  const missing = readers.map(([tool]) => tool).join(", ");
  console.log(`zip_writer_test: not installed: ${missing} (bsdtar is in libarchive-tools)`);
  process.exit(process.env.RUDIDI_REQUIRE_TOOLS ? 1 : 77);
}

scratchFolder(args.scratch);
after(cleanUp);

// The entries a test zips: their names and a function that makes the
// bytes of entry i (made again where they are needed, never all held).
function entry(name, bytes) {
  return { name, bytes };
}

// Writes entries 0 ... count - 1 into `file`, each part as it is handed
// on; returns what the zip should hold.
function writeZip(file, count, entryAt) {
  const fd = fs.openSync(file, "w");
  const expected = { names: [], sizes: [], crcs: [], parts: 0 };
  try {
    const zip = RudidiZip.writer((part) => {
      assert.ok(part.length > 0 && part.length <= RudidiZip.PART_SIZE, `a part of ${part.length}`);
      fs.writeSync(fd, part);
      expected.parts++;
    });
    for (let i = 0; i < count; i++) {
      const { name, bytes } = entryAt(i);
      zip.add(name, bytes);
      expected.names.push(name);
      expected.sizes.push(bytes.length);
      expected.crcs.push(zlib.crc32(bytes));
    }
    zip.finish();
  } finally {
    fs.closeSync(fd);
  }
  return expected;
}

function readAt(fd, position, length) {
  const bytes = Buffer.alloc(length);
  assert.equal(fs.readSync(fd, bytes, 0, length, position), length, `${length} bytes at ${position}`);
  return bytes;
}

function read64(bytes, at) {
  const value = bytes.readBigUInt64LE(at);
  assert.ok(value <= BigInt(Number.MAX_SAFE_INTEGER));
  return Number(value);
}

// 1980-01-01 00:00:00 as the zip's date and time fields.
const DOS_DATE = (0 << 9) | (1 << 5) | 1;
const DOS_TIME = 0;

// The zip read by the layout's rules alone: the end record, and the ZIP64
// end record and locator where the end record sends the reader there; then
// every central record, in order, and the local header it points at, each
// entry's bytes directly after its local header and the next entry's
// header directly after them. Returns what the end says.
function checkLayout(file, expected) {
  const size = fs.statSync(file).size;
  const fd = fs.openSync(file, "r");
  try {
    const end = readAt(fd, size - 22, 22);
    assert.equal(end.readUInt32LE(0), 0x06054b50, "the end record");
    assert.equal(end.readUInt16LE(20), 0, "no comment");
    let entries = end.readUInt16LE(10);
    let centralSize = end.readUInt32LE(12);
    let centralOffset = end.readUInt32LE(16);
    assert.equal(end.readUInt16LE(8), entries, "the entries on this disk");
    const zip64 = entries === 0xffff || centralSize === 0xffffffff || centralOffset === 0xffffffff;
    let centralEnd = size - 22;
    if (zip64) {
      const locator = readAt(fd, size - 22 - 20, 20);
      assert.equal(locator.readUInt32LE(0), 0x07064b50, "the ZIP64 locator");
      assert.equal(locator.readUInt32LE(16), 1, "one disk");
      const recordAt = read64(locator, 8);
      assert.equal(recordAt, size - 22 - 20 - 56, "the ZIP64 end record lies before the locator");
      const record = readAt(fd, recordAt, 56);
      assert.equal(record.readUInt32LE(0), 0x06064b50, "the ZIP64 end record");
      assert.equal(read64(record, 4), 44, "the ZIP64 end record's size");
      assert.equal(read64(record, 24), read64(record, 32), "the entries on this disk");
      entries = read64(record, 32);
      centralSize = read64(record, 40);
      centralOffset = read64(record, 48);
      centralEnd = recordAt;
    }
    assert.equal(entries, expected.names.length, "the count of entries");
    assert.equal(centralOffset + centralSize, centralEnd, "the central directory ends the data");
    const central = readAt(fd, centralOffset, centralSize);
    let at = 0;
    let nextLocal = 0;
    for (let i = 0; i < entries; i++) {
      assert.equal(central.readUInt32LE(at), 0x02014b50, `central record ${i}`);
      assert.equal(central.readUInt16LE(at + 4), 0x032d, `entry ${i}: made by 4.5 on Unix`);
      assert.equal(central.readUInt32LE(at + 38), 0x81a40000, `entry ${i}: a plain file, 0644`);
      const flags = central.readUInt16LE(at + 8);
      assert.equal(flags, 0x0800, `entry ${i}: stored, UTF-8 name, sizes known`);
      assert.equal(central.readUInt16LE(at + 10), 0, `entry ${i} is stored`);
      assert.deepEqual([central.readUInt16LE(at + 12), central.readUInt16LE(at + 14)],
        [DOS_TIME, DOS_DATE], `entry ${i}'s time`);
      const crc = central.readUInt32LE(at + 16);
      const stored = central.readUInt32LE(at + 20);
      assert.equal(central.readUInt32LE(at + 24), stored, `entry ${i}: stored size is size`);
      assert.equal(stored, expected.sizes[i], `entry ${i}'s size`);
      assert.equal(crc, expected.crcs[i], `entry ${i}'s CRC-32`);
      const nameLength = central.readUInt16LE(at + 28);
      const extraLength = central.readUInt16LE(at + 30);
      assert.equal(central.readUInt16LE(at + 32), 0, `entry ${i}: no comment`);
      const name = central.subarray(at + 46, at + 46 + nameLength);
      assert.equal(name.toString("utf8"), expected.names[i], `entry ${i}'s name`);
      let offset = central.readUInt32LE(at + 42);
      const extra = central.subarray(at + 46 + nameLength, at + 46 + nameLength + extraLength);
      if (offset === 0xffffffff) {
        assert.deepEqual([extra.readUInt16LE(0), extra.readUInt16LE(2)], [1, 8],
          `entry ${i}: the ZIP64 field with the offset alone`);
        offset = read64(extra, 4);
        assert.equal(central.readUInt16LE(at + 6), 45, `entry ${i}: version 4.5 to extract`);
      } else {
        assert.equal(extraLength, 0, `entry ${i}: no extra field`);
      }
      assert.equal(offset, nextLocal, `entry ${i}'s local header follows the one before`);
      const local = readAt(fd, offset, 30 + nameLength);
      assert.equal(local.readUInt32LE(0), 0x04034b50, `entry ${i}'s local header`);
      assert.ok(local.subarray(4, 26).equals(central.subarray(at + 6, at + 28)),
        `entry ${i}: the local header's fields are the central record's`);
      assert.deepEqual([local.readUInt16LE(26), local.readUInt16LE(28)], [nameLength, 0]);
      assert.ok(local.subarray(30).equals(name), `entry ${i}'s local name`);
      nextLocal = offset + 30 + nameLength + stored;
      at += 46 + nameLength + extraLength;
    }
    assert.equal(at, centralSize, "the central directory holds the entries and nothing more");
    assert.equal(nextLocal, centralOffset, "the central directory follows the last entry");
    return { zip64, entries, centralOffset };
  } finally {
    fs.closeSync(fd);
  }
}

// A reader's run; its output as bytes unless `more` gives an encoding.
function runReader(program, programArgs, more = {}) {
  return run(program, programArgs, { seconds: READ_SECONDS, encoding: "buffer",
    env: { ...process.env, LC_ALL: "C.UTF-8" }, ...more });
}

const PYTHON_READ = `
import hashlib, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    infos = z.infolist()
    print(json.dumps({
        "bad": bad,
        "count": len(infos),
        "bytes": sum(i.file_size for i in infos),
        "names": hashlib.sha256("\\n".join(i.filename for i in infos).encode()).hexdigest(),
        "times": sorted({"%04d-%02d-%02d %02d:%02d:%02d" % i.date_time for i in infos}),
    }))
`;

function namesDigest(names) {
  return require("node:crypto").createHash("sha256").update(names.join("\n")).digest("hex");
}

// unzip, Python's zipfile and bsdtar each read every entry whole (and so
// check its CRC-32) and count the entries, with the names they give.
function checkReaders(file, expected) {
  const bytes = expected.sizes.reduce((sum, size) => sum + size, 0);
  const tested = runReader("unzip", ["-tq", file]);
  assert.equal(tested.status, 0, `unzip -t: ${tested.stdout}${tested.stderr}`);
  const listed = runReader("unzip", ["-Z1", file], { encoding: "utf8" });
  assert.equal(listed.status, 0, `unzip -Z1: ${listed.stderr}`);
  assert.equal(namesDigest(listed.stdout.split("\n").slice(0, -1)), namesDigest(expected.names),
    "unzip's names");

  const python = runReader("python3", ["-c", PYTHON_READ, file], { encoding: "utf8" });
  assert.equal(python.status, 0, `python3 zipfile: ${python.stderr}`);
  assert.deepEqual(JSON.parse(python.stdout), {
    bad: null,
    count: expected.names.length,
    bytes,
    names: namesDigest(expected.names),
    times: expected.names.length > 0 ? ["1980-01-01 00:00:00"] : [],
  }, "Python's zipfile");

  const whole = runReader("bsdtar", ["-xOf", file], { stdio: ["ignore", "ignore", "pipe"] });
  assert.equal(whole.status, 0, `bsdtar -xO: ${whole.stderr}`);
  const names = runReader("bsdtar", ["-tf", file], { encoding: "utf8" });
  assert.equal(names.status, 0, `bsdtar -t: ${names.stderr}`);
  assert.equal(namesDigest(names.stdout.split("\n").slice(0, -1)), namesDigest(expected.names),
    "bsdtar's names");
}

// Bytes of entry i: `length` bytes that differ from entry to entry.
function bytesOf(i, length) {
  const bytes = new Uint8Array(length);
  let seed = (i * 2654435761) >>> 0;
  for (let at = 0; at < length; at++) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    bytes[at] = seed >>> 24;
  }
  return bytes;
}

function wavName(i) {
  return `KRX.DAT${String(i + 1).padStart(2, "0")}.wav`;
}

test("a few entries: UTF-8 names, an empty entry, no ZIP64 end", () => {
  const names = ["KRX.DAT01.wav", "Prüfstand 3 – Zug.DAT07.wav", "測定.DAT100.wav", "empty.wav"];
  const contents = [bytesOf(1, 1068), bytesOf(2, 74048), bytesOf(3, 7), new Uint8Array(0)];
  const file = path.join(args.scratch, "few.zip");
  const expected = writeZip(file, names.length, (i) => entry(names[i], contents[i]));
  assert.equal(checkLayout(file, expected).zip64, false);
  checkReaders(file, expected);
  const python = runReader("python3", ["-c",
    "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); " +
    "sys.stdout.buffer.write(z.read(sys.argv[2]))", file, names[1]]);
  assert.equal(python.status, 0, python.stderr && python.stderr.toString());
  assert.ok(python.stdout.equals(Buffer.from(contents[1])), "an entry's bytes read back");
});

test("no entry at all: the end record alone", () => {
  const file = path.join(args.scratch, "empty.zip");
  const expected = writeZip(file, 0, null);
  assert.equal(fs.statSync(file).size, 22);
  assert.equal(checkLayout(file, expected).zip64, false);
  const python = runReader("python3", ["-c", PYTHON_READ, file], { encoding: "utf8" });
  assert.equal(JSON.parse(python.stdout).count, 0, python.stderr);
});

test("65,534 entries end without ZIP64; 65,535 need it", () => {
  for (const [count, zip64] of [[65534, false], [65535, true]]) {
    const file = path.join(args.scratch, `edge-${count}.zip`);
    const expected = writeZip(file, count, (i) => entry(wavName(i), bytesOf(i, i % 5)));
    assert.equal(checkLayout(file, expected).zip64, zip64, `${count} entries`);
    fs.rmSync(file);
  }
});

test("past 65,535 entries: the ZIP64 end gives the true count", { timeout: 600000 }, () => {
  const count = 100000;
  const file = path.join(args.scratch, "many.zip");
  const expected = writeZip(file, count, (i) => entry(wavName(i), bytesOf(i, 40 + (i % 211))));
  const layout = checkLayout(file, expected);
  assert.equal(layout.zip64, true);
  assert.equal(layout.entries, count);
  checkReaders(file, expected);
  fs.rmSync(file);
});

test("past 4 GiB: offsets past it in ZIP64 fields", { timeout: 900000 }, () => {
  // Entries of the largest WAV's size, until the data passes 4 GiB by
  // about 16 MiB: fewer than 65,535 of them, so only the offsets need ZIP64.
  const size = 74048;
  const count = Math.ceil((2 ** 32 + (16 << 20)) / (size + 30 + 16));
  const base = bytesOf(0, size);
  const file = path.join(args.scratch, "large.zip");
  const expected = writeZip(file, count, (i) => {
    const bytes = base;
    new DataView(bytes.buffer).setUint32(0, i, true);
    return entry(wavName(i), bytes);
  });
  assert.ok(fs.statSync(file).size > 2 ** 32);
  const layout = checkLayout(file, expected);
  assert.equal(layout.zip64, true);
  assert.ok(layout.centralOffset > 2 ** 32);
  checkReaders(file, expected);
  fs.rmSync(file);
});

test("the parts go to a WritableStream or into a Blob; what add was given is the caller's again", async () => {
  const entries = Array.from({ length: 40 }, (_, i) => entry(wavName(i), bytesOf(i, 70000)));
  const collected = [];
  const zip = RudidiZip.writer((part) => collected.push(Buffer.from(part)));
  const toBlob = RudidiZip.toBlob();
  const zipToBlob = RudidiZip.writer(toBlob.part);
  const file = path.join(args.scratch, "stream.zip");
  const fd = fs.openSync(file, "w");
  const toFile = RudidiZip.toWritable(new WritableStream({
    write(chunk) {
      return new Promise((resolve) => setTimeout(() => {
        fs.writeSync(fd, chunk);
        resolve();
      }, 1));
    },
    close() {
      fs.closeSync(fd);
    },
  }));
  const zipToFile = RudidiZip.writer(toFile.part);
  for (const { name, bytes } of entries) {
    const reused = new Uint8Array(bytes);
    for (const writer of [zip, zipToBlob, zipToFile]) {
      writer.add(name, reused);
    }
    // What add was given is its caller's again once add returns.
    reused.fill(0xee);
    await toFile.drained();
  }
  for (const writer of [zip, zipToBlob, zipToFile]) {
    writer.finish();
  }
  assert.throws(() => zip.add("late.wav", new Uint8Array(1)), /finished/);
  await toFile.close();
  const whole = Buffer.concat(collected);
  assert.equal(zip.size(), whole.length, "the writer's size is the zip's");
  assert.ok(collected.length > 2, "a zip of 2.8 MB comes in several parts");
  assert.ok(Buffer.from(await toBlob.blob().arrayBuffer()).equals(whole), "the Blob's bytes");
  assert.equal(toBlob.blob().type, "application/zip");
  assert.ok(fs.readFileSync(file).equals(whole), "the stream's bytes");
  const expected = {
    names: entries.map((e) => e.name),
    sizes: entries.map((e) => e.bytes.length),
    crcs: entries.map((e) => zlib.crc32(e.bytes)),
  };
  checkLayout(file, expected);
  checkReaders(file, expected);
});

test("a failed write is told by drained and close; abort gives the file up", async () => {
  const toFile = RudidiZip.toWritable(new WritableStream({
    write() {
      throw new Error("no room on the disk");
    },
  }));
  const zip = RudidiZip.writer(toFile.part);
  zip.add("a.wav", bytesOf(1, 10));
  zip.finish();
  await assert.rejects(toFile.drained(), /no room/);
  await assert.rejects(toFile.close(), /no room/);
  let aborted = null;
  const cancelled = RudidiZip.toWritable(new WritableStream({
    abort(reason) {
      aborted = reason;
    },
  }));
  RudidiZip.writer(cancelled.part).add("b.wav", bytesOf(2, 10));
  await cancelled.abort("cancelled");
  assert.equal(aborted, "cancelled", "Cancel gives the file up");
});

test("a date given dates every entry, in local time to two seconds; before 1980, 1980", () => {
  for (const [date, time, day] of [
    [new Date(2026, 11, 19, 10, 31, 7), (10 << 11) | (31 << 5) | 3, (46 << 9) | (12 << 5) | 19],
    [new Date(1970, 0, 1, 12, 0, 0), DOS_TIME, DOS_DATE]]) {
    const parts = [];
    const zip = RudidiZip.writer((part) => parts.push(Buffer.from(part)), date);
    zip.add("a.wav", bytesOf(1, 10));
    zip.add("b.wav", bytesOf(2, 10));
    zip.finish();
    const bytes = Buffer.concat(parts);
    const central = bytes.indexOf(Buffer.from([0x50, 0x4b, 0x01, 0x02]));
    for (const at of [10, 30 + 5 + 10 + 10, central + 12, central + 46 + 5 + 12]) {
      assert.deepEqual([bytes.readUInt16LE(at), bytes.readUInt16LE(at + 2)], [time, day],
        `${date}: the fields at ${at}`);
    }
  }
});

test("names and entries too long for the format are refused", () => {
  const zip = RudidiZip.writer(() => {});
  assert.throws(() => zip.add("é".repeat(32768), new Uint8Array(0)), RangeError);
  assert.throws(() => zip.add("big.wav", { length: 2 ** 32 - 1 }), RangeError);
  zip.add("a".repeat(65535), new Uint8Array(0));
});

// The bytes of a few entries, made the same way in node and in the page.
function pageEntries() {
  const entries = [];
  for (let i = 0; i < 30; i++) {
    const bytes = new Uint8Array(1000 + 2400 * i);
    for (let at = 0; at < bytes.length; at++) {
      bytes[at] = (at * 7 + i * 13) & 0xff;
    }
    entries.push([i % 3 === 0 ? `Prüfung ${i}.wav` : `KRX.DAT${String(i + 1).padStart(2, "0")}.wav`,
      bytes]);
  }
  return entries;
}

// The page's policy, as web/index.html states it.
const POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:";

// The entries zipped in the page, as base64, the parts going to `sink`:
// "blob" (Blob parts) or "file" (a FileSystemWritableFileStream, from the
// origin's private file system, the kind showSaveFilePicker gives).
function zipInPage(tab, sink) {
  return tab.evaluate(`(async () => {
    let destination;
    let bytesOf;
    if (${JSON.stringify(sink)} === "blob") {
      const blob = RudidiZip.toBlob();
      destination = blob.part;
      bytesOf = async () => blob.blob().arrayBuffer();
    } else {
      const folder = await navigator.storage.getDirectory();
      const handle = await folder.getFileHandle("all.zip", { create: true });
      const file = RudidiZip.toWritable(await handle.createWritable());
      destination = file.part;
      bytesOf = async () => {
        await file.close();
        return (await handle.getFile()).arrayBuffer();
      };
    }
    const zip = RudidiZip.writer(destination);
    for (const [name, bytes] of (${pageEntries})()) {
      zip.add(name, bytes);
    }
    zip.finish();
    const bytes = new Uint8Array(await bytesOf());
    let text = "";
    for (let at = 0; at < bytes.length; at += 8192) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    }
    return btoa(text);
  })()`);
}

// The page's folder served on the loopback, where the private file system
// is open to it (from file:// it is not).
function serve(folder) {
  const server = http.createServer((request, response) => {
    const name = path.basename(new URL(request.url, "http://localhost").pathname);
    if (name === "favicon.ico") {
      response.writeHead(204).end();
      return;
    }
    const type = name.endsWith(".js") ? "text/javascript" : "text/html";
    fs.readFile(path.join(folder, name), (error, body) => {
      response.writeHead(error ? 404 : 200, { "content-type": type });
      response.end(error ? "" : body);
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const noChromium = !args.chromium || !fs.existsSync(args.chromium);

test("in chromium, under the page's policy, the Blob and the file hold node's zip", {
  timeout: 120000,
  skip: noChromium && !process.env.RUDIDI_REQUIRE_TOOLS ? "chromium is not installed" : false,
}, async () => {
  assert.ok(!noChromium, `chromium is not installed (${args.chromium})`);
  const folder = path.join(args.scratch, "page");
  fs.mkdirSync(folder);
  fs.copyFileSync(args.writer, path.join(folder, "zip_writer.js"));
  fs.writeFileSync(path.join(folder, "zip.html"), `<!DOCTYPE html><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${POLICY}">
<script src="zip_writer.js"></script>`);
  // The browser's own temporary files, in a folder of the system's that the
  // test removes: a socket's path may not be as long as a build tree's.
  const temporary = fs.mkdtempSync(path.join(os.tmpdir(), "rudidi-e2e-"));
  const { chromium } = require(path.resolve(args["node-modules"], "playwright-core"));
  const server = await serve(folder);
  const browser = await chromium.launch({
    executablePath: args.chromium,
    headless: true,
    env: { ...process.env, TMPDIR: temporary },
  });
  const zips = {};
  try {
    const tab = await browser.newPage();
    const errors = [];
    tab.on("console", (message) => message.type() === "error" && errors.push(message.text()));
    tab.on("pageerror", (error) => errors.push(error.message));
    await tab.goto(url.pathToFileURL(path.join(folder, "zip.html")).href);
    zips["a Blob, from file://"] = await zipInPage(tab, "blob");
    await tab.goto(`http://127.0.0.1:${server.address().port}/zip.html`);
    zips["a file, from the loopback"] = await zipInPage(tab, "file");
    assert.deepEqual(errors, [], "the page's errors");
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(temporary, { recursive: true, force: true });
  }
  const parts = [];
  const zip = RudidiZip.writer((part) => parts.push(Buffer.from(part)));
  const entries = pageEntries();
  for (const [name, bytes] of entries) {
    zip.add(name, bytes);
  }
  zip.finish();
  const expected = {
    names: entries.map(([name]) => name),
    sizes: entries.map(([, bytes]) => bytes.length),
    crcs: entries.map(([, bytes]) => zlib.crc32(bytes)),
  };
  for (const [where, base64] of Object.entries(zips)) {
    const file = path.join(args.scratch, "page.zip");
    fs.writeFileSync(file, Buffer.from(base64, "base64"));
    assert.ok(fs.readFileSync(file).equals(Buffer.concat(parts)), `${where}: node's zip`);
    checkLayout(file, expected);
    checkReaders(file, expected);
  }
});
