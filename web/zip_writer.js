// The page's zip of every WAV ("Save all"): a stored (uncompressed) zip
// written as it goes, entry by entry, in parts that the caller hands on at
// once, so that the writer holds no more than one part and the central
// directory. It owns every rule of the zip layout, its checksum included,
// and nothing else; the WAVs are the conversion module's. A classic script (file:// refuses modules): it
// defines RudidiZip. It runs in a browser and under node.
//
// The zip is ZIP64 where it must be: its end has the ZIP64 end record and
// locator once it holds 65,535 entries or more, or the central directory's
// size or start reaches 4 GiB − 1, and an entry's central record has the
// ZIP64 offset once its local header starts there. Each entry is at most
// 4 GiB − 2 bytes (a WAV is at most 74 KB), so no size needs ZIP64. Names
// are UTF-8, and say so (flag bit 11). Every entry has the same time: the
// one the caller gives (the page gives the time "Save all" began, as the
// command line's WAVs have the time they were written), or else
// 1980-01-01 00:00:00, the first the format can state.
"use strict";

var RudidiZip = (function () {
  // Bytes of a part, and of each block of the central directory.
  var PART_SIZE = 1 << 20;

  var LOCAL_HEADER = 0x04034b50;
  var CENTRAL_HEADER = 0x02014b50;
  var ZIP64_END = 0x06064b50;
  var ZIP64_LOCATOR = 0x07064b50;
  var END = 0x06054b50;

  var LOCAL_HEADER_SIZE = 30;
  var CENTRAL_HEADER_SIZE = 46;
  var ZIP64_END_SIZE = 56;
  var ZIP64_LOCATOR_SIZE = 20;
  var END_SIZE = 22;
  // The ZIP64 extra field of a central record: tag, size, the offset.
  var ZIP64_OFFSET_EXTRA_SIZE = 12;
  var ZIP64_EXTRA_TAG = 0x0001;

  // Version 1.0 (stored) to extract, 4.5 where ZIP64 fields are read. Made
  // by 4.5 on Unix, with each entry a plain file of mode 0644: a reader
  // that takes the names of an "MS-DOS" zip for its code page (unzip 6.0)
  // would otherwise garble UTF-8 names in spite of their flag.
  var VERSION_STORED = 10;
  var VERSION_ZIP64 = 45;
  var MADE_BY = (3 << 8) | VERSION_ZIP64;
  var PLAIN_FILE_0644 = 0x81a40000;
  var FLAG_UTF8 = 0x0800;
  var METHOD_STORED = 0;
  // The format's first year; its times are local, to two seconds.
  var DOS_EPOCH_YEAR = 1980;
  var DOS_LAST_YEAR = DOS_EPOCH_YEAR + 127;

  // A field of 16 or 32 bits that holds this value, or anything past it,
  // sends the reader to the ZIP64 field.
  var MAX_16 = 0xffff;
  var MAX_32 = 0xffffffff;

  var UTF8 = new TextEncoder();

  // CRC-32 (the reflected 0xEDB88320 polynomial), eight bytes a step: table
  // k gives the CRC of a byte followed by k zero bytes.
  var CRC_TABLES = (function () {
    var tables = new Int32Array(8 * 256);
    for (var n = 0; n < 256; n++) {
      var c = n;
      for (var bit = 0; bit < 8; bit++) {
        c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      }
      tables[n] = c;
    }
    for (var i = 256; i < tables.length; i++) {
      var previous = tables[i - 256];
      tables[i] = (previous >>> 8) ^ tables[previous & 0xff];
    }
    return tables;
  })();

  function crc32(bytes) {
    var t = CRC_TABLES;
    var crc = -1;
    var at = 0;
    var whole = bytes.length - (bytes.length % 8);
    for (; at < whole; at += 8) {
      var low = crc ^ (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
        (bytes[at + 3] << 24));
      crc = t[1792 + (low & 0xff)] ^ t[1536 + ((low >>> 8) & 0xff)] ^
        t[1280 + ((low >>> 16) & 0xff)] ^ t[1024 + (low >>> 24)] ^
        t[768 + bytes[at + 4]] ^ t[512 + bytes[at + 5]] ^ t[256 + bytes[at + 6]] ^
        t[bytes[at + 7]];
    }
    for (; at < bytes.length; at++) {
      crc = (crc >>> 8) ^ t[(crc ^ bytes[at]) & 0xff];
    }
    return (crc ^ -1) >>> 0;
  }

  // Little-endian stores into a byte array.
  function put16(bytes, at, value) {
    bytes[at] = value & 0xff;
    bytes[at + 1] = (value >>> 8) & 0xff;
  }

  function put32(bytes, at, value) {
    put16(bytes, at, value & 0xffff);
    put16(bytes, at + 2, (value >>> 16) & 0xffff);
  }

  // Any count or offset below 2^53, as two 32-bit halves.
  function put64(bytes, at, value) {
    put32(bytes, at, value % 0x100000000);
    put32(bytes, at + 4, Math.floor(value / 0x100000000));
  }

  // Bytes appended to blocks of PART_SIZE, each handed to `onBlock` once it
  // is full (or, by flush, once it is the last).
  function BlockStream(onBlock) {
    this.onBlock = onBlock;
    this.block = new Uint8Array(PART_SIZE);
    this.used = 0;
  }

  // Room for `size` bytes (at most PART_SIZE) at the end of one block;
  // returns the block, with `used` already past them.
  BlockStream.prototype.room = function (size) {
    if (this.used + size > PART_SIZE) {
      this.flush();
    }
    this.used += size;
    return this.block;
  };

  BlockStream.prototype.append = function (bytes) {
    for (var at = 0; at < bytes.length;) {
      if (this.used === PART_SIZE) {
        this.flush();
      }
      var take = Math.min(bytes.length - at, PART_SIZE - this.used);
      this.block.set(bytes.subarray(at, at + take), this.used);
      this.used += take;
      at += take;
    }
  };

  // Hands on what the block holds; the block handed on is the receiver's.
  BlockStream.prototype.flush = function () {
    if (this.used > 0) {
      this.onBlock(this.block.subarray(0, this.used));
      this.block = new Uint8Array(PART_SIZE);
      this.used = 0;
    }
  };

  // `date` (a Date) as the format's [time, date] fields, in local time;
  // 1980-01-01 00:00:00 for none, or for a date before 1980.
  function dosTime(date) {
    if (!date || date.getFullYear() < DOS_EPOCH_YEAR) {
      return [0, (1 << 5) | 1];
    }
    var year = Math.min(date.getFullYear(), DOS_LAST_YEAR) - DOS_EPOCH_YEAR;
    return [(date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
      (year << 9) | ((date.getMonth() + 1) << 5) | date.getDate()];
  }

  // A zip whose bytes go to onPart(part) in file order, each part a
  // Uint8Array of at most PART_SIZE bytes that is the receiver's to keep;
  // every entry dated `date`.
  function Writer(onPart, date) {
    var self = this;
    this.time = dosTime(date);
    this.out = new BlockStream(onPart);
    this.central = [];
    this.centralStream = new BlockStream(function (block) {
      self.central.push(block);
    });
    this.entries = 0;
    this.offset = 0;
    this.centralSize = 0;
    this.finished = false;
  }

  // Adds an entry named `name` (a string) holding `bytes` (a Uint8Array,
  // copied before add returns, so that it may be reused at once).
  Writer.prototype.add = function (name, bytes) {
    if (this.finished) {
      throw new Error("the zip is finished");
    }
    var encoded = UTF8.encode(name);
    if (encoded.length > MAX_16) {
      throw new RangeError("a zip entry's name has at most 65535 bytes");
    }
    if (bytes.length >= MAX_32) {
      throw new RangeError("a zip entry has at most 4 GiB - 2 bytes");
    }
    var crc = crc32(bytes);
    var zip64 = this.offset >= MAX_32;
    var version = zip64 ? VERSION_ZIP64 : VERSION_STORED;

    var size = LOCAL_HEADER_SIZE + encoded.length;
    var block = this.out.room(LOCAL_HEADER_SIZE);
    var at = this.out.used - LOCAL_HEADER_SIZE;
    put32(block, at, LOCAL_HEADER);
    putEntryFields(block, at + 4, this.time, version, crc, bytes.length, encoded.length, 0);
    this.out.append(encoded);
    this.out.append(bytes);

    var extra = zip64 ? ZIP64_OFFSET_EXTRA_SIZE : 0;
    var central = this.centralStream.room(CENTRAL_HEADER_SIZE);
    at = this.centralStream.used - CENTRAL_HEADER_SIZE;
    put32(central, at, CENTRAL_HEADER);
    put16(central, at + 4, MADE_BY);
    putEntryFields(central, at + 6, this.time, version, crc, bytes.length, encoded.length,
      extra);
    put16(central, at + 32, 0); // comment length
    put16(central, at + 34, 0); // disk
    put16(central, at + 36, 0); // internal attributes
    put32(central, at + 38, PLAIN_FILE_0644); // external attributes
    put32(central, at + 42, zip64 ? MAX_32 : this.offset);
    this.centralStream.append(encoded);
    if (zip64) {
      var field = this.centralStream.room(ZIP64_OFFSET_EXTRA_SIZE);
      at = this.centralStream.used - ZIP64_OFFSET_EXTRA_SIZE;
      put16(field, at, ZIP64_EXTRA_TAG);
      put16(field, at + 2, ZIP64_OFFSET_EXTRA_SIZE - 4);
      put64(field, at + 4, this.offset);
    }

    this.entries++;
    this.offset += size + bytes.length;
    this.centralSize += CENTRAL_HEADER_SIZE + encoded.length + extra;
  };

  // The fields that the local and the central header share, from "version
  // needed" to "extra field length".
  function putEntryFields(bytes, at, time, version, crc, size, nameLength, extraLength) {
    put16(bytes, at, version);
    put16(bytes, at + 2, FLAG_UTF8);
    put16(bytes, at + 4, METHOD_STORED);
    put16(bytes, at + 6, time[0]);
    put16(bytes, at + 8, time[1]);
    put32(bytes, at + 10, crc);
    put32(bytes, at + 14, size); // compressed
    put32(bytes, at + 18, size); // uncompressed
    put16(bytes, at + 22, nameLength);
    put16(bytes, at + 24, extraLength);
  }

  // The zip's bytes so far, those not yet handed on included; after finish,
  // the whole zip's.
  Writer.prototype.size = function () {
    return this.offset;
  };

  // Writes the central directory and the end records, and hands on the
  // last parts. Nothing may be added after.
  Writer.prototype.finish = function () {
    if (this.finished) {
      throw new Error("the zip is finished");
    }
    this.finished = true;
    this.centralStream.flush();
    var centralOffset = this.offset;
    for (var i = 0; i < this.central.length; i++) {
      this.out.append(this.central[i]);
    }
    this.central = [];
    var endOffset = centralOffset + this.centralSize;
    var zip64 = this.entries >= MAX_16 || this.centralSize >= MAX_32 || centralOffset >= MAX_32;
    var tail = new Uint8Array((zip64 ? ZIP64_END_SIZE + ZIP64_LOCATOR_SIZE : 0) + END_SIZE);
    var at = 0;
    if (zip64) {
      put32(tail, 0, ZIP64_END);
      put64(tail, 4, ZIP64_END_SIZE - 12); // the record's size after this field
      put16(tail, 12, VERSION_ZIP64);
      put16(tail, 14, VERSION_ZIP64);
      put32(tail, 16, 0); // this disk
      put32(tail, 20, 0); // the central directory's disk
      put64(tail, 24, this.entries); // on this disk
      put64(tail, 32, this.entries); // in all
      put64(tail, 40, this.centralSize);
      put64(tail, 48, centralOffset);
      put32(tail, 56, ZIP64_LOCATOR);
      put32(tail, 60, 0); // the ZIP64 end record's disk
      put64(tail, 64, endOffset);
      put32(tail, 72, 1); // disks
      at = ZIP64_END_SIZE + ZIP64_LOCATOR_SIZE;
    }
    put32(tail, at, END);
    put16(tail, at + 4, 0);
    put16(tail, at + 6, 0);
    put16(tail, at + 8, Math.min(this.entries, MAX_16));
    put16(tail, at + 10, Math.min(this.entries, MAX_16));
    put32(tail, at + 12, Math.min(this.centralSize, MAX_32));
    put32(tail, at + 16, Math.min(centralOffset, MAX_32));
    put16(tail, at + 20, 0); // comment length
    this.out.append(tail);
    this.out.flush();
    this.offset = endOffset + tail.length;
  };

  // Where the parts may go. To a WritableStream (a file the user picked:
  // showSaveFilePicker's createWritable()): each part is written in turn;
  // drained() resolves once every part handed on so far is written, and
  // close() once the file is closed. Either rejects on a failed write.
  // abort() gives up the file (on Cancel), discarding what was written.
  function toWritable(stream) {
    var writer = stream.getWriter();
    var written = Promise.resolve();
    return {
      part: function (part) {
        written = written.then(function () {
          return writer.write(part);
        });
        written.catch(function () {});
      },
      drained: function () {
        return written;
      },
      close: function () {
        return written.then(function () {
          return writer.close();
        });
      },
      abort: function (reason) {
        return writer.abort(reason);
      },
    };
  }

  // As Blob parts, where no file can be picked: blob() gives the zip.
  function toBlob() {
    var blobs = [];
    return {
      part: function (part) {
        blobs.push(new Blob([part]));
      },
      blob: function () {
        return new Blob(blobs, { type: "application/zip" });
      },
    };
  }

  return {
    PART_SIZE: PART_SIZE,
    writer: function (onPart, date) {
      return new Writer(onPart, date);
    },
    crc32: crc32,
    toWritable: toWritable,
    toBlob: toBlob,
  };
})();

if (typeof module !== "undefined") {
  module.exports = RudidiZip;
}
