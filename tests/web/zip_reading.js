// A zip read by the tests from its central directory, the ZIP64 end record
// where the end record sends a reader there: each entry's name, its bytes
// (stored, or deflated and inflated by node's zlib) and its time (the DOS
// fields, as local time). No package of the page's own reads it, so that a
// fault of the page's zip writer is not read back by the same code.
"use strict";
const zlib = require("node:zlib");

const END = 0x06054b50;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_END = 0x06064b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;

// The end record, searched for from the end (a comment may follow it),
// and the ZIP64 end record's count where there is one.
function endOf(bytes) {
  let at = bytes.length - 22;
  while (at >= 0 && bytes.readUInt32LE(at) !== END) {
    at--;
  }
  if (at < 0) {
    throw new Error("no end record: not a zip");
  }
  const end = { count: bytes.readUInt16LE(at + 10), size: bytes.readUInt32LE(at + 12),
    offset: bytes.readUInt32LE(at + 16), zip64Count: null };
  if (at >= 20 && bytes.readUInt32LE(at - 20) === ZIP64_LOCATOR) {
    const record = Number(bytes.readBigUInt64LE(at - 20 + 8));
    if (bytes.readUInt32LE(record) !== ZIP64_END) {
      throw new Error("the ZIP64 locator points at no ZIP64 end record");
    }
    end.zip64Count = Number(bytes.readBigUInt64LE(record + 32));
    end.count = end.zip64Count;
    end.size = Number(bytes.readBigUInt64LE(record + 40));
    end.offset = Number(bytes.readBigUInt64LE(record + 48));
  }
  return end;
}

// The ZIP64 extra field's offset of a central record whose offset field
// is 0xffffffff (the page's writer puts no sizes there).
function zip64Offset(extra) {
  for (let at = 0; at + 4 <= extra.length;) {
    const tag = extra.readUInt16LE(at);
    const size = extra.readUInt16LE(at + 2);
    if (tag === 1) {
      return Number(extra.readBigUInt64LE(at + 4));
    }
    at += 4 + size;
  }
  throw new Error("a ZIP64 offset with no ZIP64 field");
}

function dosDate(date, time) {
  return new Date((date >> 9) + 1980, ((date >> 5) & 15) - 1, date & 31, time >> 11,
    (time >> 5) & 63, (time & 31) * 2);
}

// Every entry of the zip in `bytes` (a Buffer), in the central directory's
// order: { name, bytes, time, extras } (extras: the lengths of the central
// record's and the local header's extra fields); and what its end says.
function readZip(bytes) {
  const end = endOf(bytes);
  const entries = [];
  let at = end.offset;
  for (let i = 0; i < end.count; i++) {
    if (bytes.readUInt32LE(at) !== CENTRAL) {
      throw new Error(`central record ${i} is not where the one before it ends`);
    }
    const method = bytes.readUInt16LE(at + 10);
    const time = dosDate(bytes.readUInt16LE(at + 14), bytes.readUInt16LE(at + 12));
    const stored = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extraLength = bytes.readUInt16LE(at + 30);
    const commentLength = bytes.readUInt16LE(at + 32);
    const name = bytes.subarray(at + 46, at + 46 + nameLength).toString("utf8");
    let local = bytes.readUInt32LE(at + 42);
    if (local === 0xffffffff) {
      local = zip64Offset(bytes.subarray(at + 46 + nameLength, at + 46 + nameLength + extraLength));
    }
    if (bytes.readUInt32LE(local) !== LOCAL) {
      throw new Error(`${name}: no local header where its central record says`);
    }
    const localExtra = bytes.readUInt16LE(local + 28);
    const data = local + 30 + bytes.readUInt16LE(local + 26) + localExtra;
    const raw = bytes.subarray(data, data + stored);
    entries.push({ name, time, extras: [extraLength, localExtra],
      bytes: method === 8 ? zlib.inflateRawSync(raw) : Buffer.from(raw) });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return { entries, end };
}

// The entries by name, as an object: name -> bytes.
function zipContents(bytes) {
  const contents = {};
  for (const entry of readZip(Buffer.from(bytes)).entries) {
    contents[entry.name] = new Uint8Array(entry.bytes);
  }
  return contents;
}

module.exports = { readZip, zipContents };
