// The page's way into the conversion module: it reads a record file in
// slices of whole records and hands each slice to the module, which lists
// the records and renders their WAV files. Every rule of the record file and
// of the WAV output is the module's; this script only moves bytes and shows
// the module's figures as text. A classic script (file:// refuses modules):
// it defines RudidiRecords, and needs RUDIDI_MODULE_BASE64 from
// rudidi-module.js, loaded before it. It runs in a browser and under node.
//
// The module's memory has one owner at a time: every slice is copied into
// the module's slice buffer and used there (listed, or rendered from) in
// one synchronous step, so a read for another file, which may finish at
// any moment, never lands between the copy and its use.
"use strict";

var RudidiRecords = (function () {
  // The columns of the module's slice table, in its order (see
  // src/web/record_module.cpp); the rows are kept in the same layout.
  var INDEX = 0;
  var NUMBER = 1;
  var SLOTS = 2;
  var END = 3;
  var DATA = 4;
  var MICROSECONDS = 5;
  var SOUND = 6;
  var COLUMNS = 7;

  // A read that has not answered in this long is taken as stalled: it is
  // given up and the file read again from the slice it was in. A byte
  // stream of a large file can stop for good after a few listings in one
  // tab; a slow read taken for a stalled one costs one slice read again.
  var STALL_MS = 2000;
  var STALLS_ALLOWED = 10;
  var STALLED = { stalled: true };
  // The bytes of one stream of the file (see SliceReader).
  var WINDOW_BYTES = 16 << 20;

  // How long the walks work on before they let the page have a task:
  // reads that are ready answer at once, so many slices could otherwise be
  // worked through in one task. WAVS_PER_STEP WAVs (at most 2.4 MB) are
  // rendered between two looks at the clock.
  var TASK_MS = 25;
  // The records of a listing's first slice: the first rows wait for no
  // more than 128 KiB.
  var FIRST_SLICE_RECORDS = 64;
  var WAVS_PER_STEP = 32;

  function decodeBase64(text) {
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
  }

  // The module's text at `address`, up to its terminating 0.
  function cString(memory, address) {
    var bytes = new Uint8Array(memory.buffer);
    var end = address;
    while (bytes[end] !== 0) {
      end++;
    }
    return String.fromCharCode.apply(null, bytes.subarray(address, end));
  }

  // Every word of a code, from 0 until the module has no word for it.
  function words(memory, addressOf) {
    var list = [];
    for (var code = 0; addressOf(code) !== 0; code++) {
      list.push(cString(memory, addressOf(code)));
    }
    return list;
  }

  // Seconds with six decimals, from the module's whole microseconds.
  function secondsText(microseconds) {
    var whole = Math.floor(microseconds / 1000000);
    var fraction = String(microseconds % 1000000);
    return whole + "." + "000000".slice(fraction.length) + fraction;
  }

  // The command line's output name: the input's name, the record number
  // with two digits at least, ".wav".
  function outputName(fileName, number) {
    var digits = String(number);
    return fileName + (digits.length < 2 ? "0" + digits : digits) + ".wav";
  }

  function nextTask() {
    return new Promise(function (resolve) {
      setTimeout(resolve, 0);
    });
  }

  // Whether a walk that began its task at `since` has worked TASK_MS.
  function tired(since) {
    return performance.now() - since >= TASK_MS;
  }

  // `promise`, or a rejection with STALLED once it has not settled in ms.
  function unlessStalled(promise, ms) {
    var timer = null;
    var stall = new Promise(function (resolve, reject) {
      timer = setTimeout(function () {
        reject(STALLED);
      }, ms);
    });
    promise.catch(function () {});
    return Promise.race([promise, stall]).then(function (value) {
      clearTimeout(timer);
      return value;
    }, function (error) {
      clearTimeout(timer);
      throw error;
    });
  }

  // The rows of a file's records in use, in file order, as one integer
  // array of the module's columns; a row becomes words only when asked for.
  function Rows(converter, fileName, records) {
    this.converter = converter;
    this.fileName = fileName;
    this.records = records;
    this.count = 0;
    this.table = new Int32Array(COLUMNS * 64);
  }

  Rows.prototype.append = function (table) {
    var needed = this.count * COLUMNS + table.length;
    if (needed > this.table.length) {
      var grown = new Int32Array(Math.max(needed, 2 * this.table.length));
      grown.set(this.table.subarray(0, this.count * COLUMNS));
      this.table = grown;
    }
    this.table.set(table, this.count * COLUMNS);
    this.count += table.length / COLUMNS;
  };

  Rows.prototype.index = function (place) {
    return this.table[place * COLUMNS + INDEX];
  };

  Rows.prototype.number = function (place) {
    return this.table[place * COLUMNS + NUMBER];
  };

  // Row `place` (from 0) as the --list columns' words.
  Rows.prototype.row = function (place) {
    var at = place * COLUMNS;
    var t = this.table;
    return {
      place: place,
      index: t[at + INDEX],
      number: t[at + NUMBER],
      slots: t[at + SLOTS],
      end: this.converter.endWords[t[at + END]],
      data: t[at + DATA],
      seconds: secondsText(t[at + MICROSECONDS]),
      sound: this.converter.soundWords[t[at + SOUND]],
      output: outputName(this.fileName, t[at + NUMBER]),
    };
  };

  // The place of the first row whose `column` is `value` or more; `count`
  // where there is none (the rows are in file order).
  Rows.prototype.placeFrom = function (column, value) {
    var low = 0;
    var high = this.count;
    while (low < high) {
      var middle = (low + high) >>> 1;
      if (this.table[middle * COLUMNS + column] < value) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  };

  // The place of the first row of record `number` or one after it.
  Rows.prototype.placeOfNumber = function (number) {
    return this.placeFrom(NUMBER, number);
  };

  // The places of the rows whose records lie in `slice`: [first, after].
  Rows.prototype.placesIn = function (slice) {
    return [this.placeFrom(INDEX, slice[0]), this.placeFrom(INDEX, slice[1])];
  };

  // Reads a file's slices in file order, each into one buffer that is
  // used again for the next. A byte stream reads straight into it where
  // the browser has one; elsewhere a plain stream's chunks are copied in.
  // The file is streamed in windows of WINDOW_BYTES, one after the other:
  // a browser whose stream reads ahead of the page (WebKitGTK's reads the
  // whole file ahead) then holds no more than a window. A read that stalls
  // is given up, and the file opened again at the slice's start.
  function SliceReader(blob, slices) {
    this.blob = blob;
    this.slices = slices;
    this.next = 0;
    this.capacity = slices.reduce(function (most, slice) {
      return Math.max(most, slice[3] - slice[2]);
    }, 0);
    this.buffer = new ArrayBuffer(this.capacity);
    this.reader = null;
    this.byob = true;
    this.pending = null;
    this.stalls = 0;
    // The window's end, and where the stream has come to.
    this.windowEnd = 0;
    this.streamed = 0;
  }

  SliceReader.prototype.open = function (offset) {
    this.close();
    this.windowEnd = Math.min(offset + WINDOW_BYTES, this.blob.size);
    this.streamed = offset;
    var stream = this.blob.slice(offset, this.windowEnd).stream();
    if (this.byob) {
      try {
        this.reader = stream.getReader({ mode: "byob" });
      } catch (error) {
        this.byob = false;
      }
    }
    if (!this.byob) {
      this.reader = stream.getReader();
    }
    // A byte stream given up in a read keeps the buffer it was lent.
    if (this.buffer.byteLength !== this.capacity) {
      this.buffer = new ArrayBuffer(this.capacity);
    }
    this.pending = null;
  };

  SliceReader.prototype.close = function () {
    if (this.reader !== null) {
      this.reader.cancel().catch(function () {});
      this.reader = null;
    }
  };

  // At the end of a window's stream: the next window, or a failure where
  // the file gave fewer bytes than its size.
  SliceReader.prototype.ended = function () {
    if (this.streamed < this.windowEnd || this.windowEnd === this.blob.size) {
      throw new Error("the file ended before its size");
    }
    this.open(this.windowEnd);
  };

  // Reads up to `want` bytes into the buffer at `at`; resolves to how many
  // (0 where a window ended).
  SliceReader.prototype.chunk = function (at, want) {
    var self = this;
    if (this.byob) {
      return unlessStalled(this.reader.read(new Uint8Array(this.buffer, at, want)), STALL_MS)
        .then(function (result) {
          if (result.value) {
            self.buffer = result.value.buffer;
          }
          if (result.done) {
            self.ended();
            return 0;
          }
          self.streamed += result.value.byteLength;
          return result.value.byteLength;
        });
    }
    var ready = this.pending !== null && this.pending.length > 0 ? Promise.resolve(true)
      : unlessStalled(this.reader.read(), STALL_MS).then(function (result) {
        if (result.done) {
          self.ended();
          return false;
        }
        self.pending = result.value;
        self.streamed += result.value.length;
        return true;
      });
    return ready.then(function (more) {
      if (!more) {
        return 0;
      }
      var take = Math.min(want, self.pending.length);
      new Uint8Array(self.buffer, at, take).set(self.pending.subarray(0, take));
      self.pending = self.pending.subarray(take);
      return take;
    });
  };

  // Resolves to the next slice and a view of the buffer that holds it,
  // valid until the next read; or to null after the last.
  SliceReader.prototype.read = async function () {
    if (this.next === this.slices.length) {
      this.close();
      return null;
    }
    var slice = this.slices[this.next];
    if (this.reader === null) {
      this.open(slice[2]);
    }
    var length = slice[3] - slice[2];
    var filled = 0;
    while (filled < length) {
      try {
        filled += await this.chunk(filled, length - filled);
      } catch (error) {
        if (error !== STALLED || ++this.stalls > STALLS_ALLOWED) {
          this.close();
          throw error;
        }
        this.open(slice[2]);
        filled = 0;
      }
    }
    this.next++;
    return { slice: slice, bytes: new Uint8Array(this.buffer, 0, length) };
  };

  function Converter(instance) {
    this.exports = instance.exports;
    this.memory = instance.exports.memory;
    this.maxFileSize = this.exports.max_file_size();
    if (this.exports.slice_table_columns() !== COLUMNS) {
      throw new Error("the module's table has other columns");
    }
    this.endWords = words(this.memory, this.exports.end_word_address);
    this.soundWords = words(this.memory, this.exports.sound_word_address);
  }

  Converter.prototype.recordCount = function (size) {
    return this.exports.file_record_count(size);
  };

  // Whether a file of `size` bytes ends at the end of a record.
  Converter.prototype.endsWhole = function (size) {
    return this.exports.file_record_offset(this.recordCount(size)) === size;
  };

  // The slices that hold a file's records: [first record, record after
  // the last, first byte, byte after]; the first of `firstRecords` records
  // where given (fewer than a slice holds), so that its rows come sooner.
  Converter.prototype.slicesOf = function (size, firstRecords) {
    var count = this.recordCount(size);
    var perSlice = this.exports.slice_records();
    var slices = [];
    for (var first = 0; first < count; first = after) {
      var records = first === 0 && firstRecords ? firstRecords : perSlice;
      var after = Math.min(first + records, count);
      var end = after < count ? this.exports.file_record_offset(after) : size;
      slices.push([first, after, this.exports.file_record_offset(first), end]);
    }
    return slices;
  };

  // Copies `bytes` into the module's slice buffer. Its callers use the
  // slice in the same synchronous step.
  Converter.prototype.place = function (bytes) {
    new Uint8Array(this.memory.buffer, this.exports.slice_address(), bytes.length).set(bytes);
  };

  // The WAV of record `indexInSlice` of the slice in the buffer, as a view
  // of the module's memory, valid until the module is called again; empty
  // for a record not in use.
  Converter.prototype.wavView = function (sliceSize, indexInSlice) {
    var length = this.exports.render_wav(sliceSize, indexInSlice);
    return new Uint8Array(this.memory.buffer, this.exports.wav_address(), length);
  };

  // Lists every record in use of `blob`, named `fileName`, one slice at a
  // time: calls onRows(rows) after each slice, with the rows so far, and
  // onProgress with the bytes read. Resolves to the rows.
  Converter.prototype.listFile = async function (blob, fileName, onRows, onProgress) {
    var rows = new Rows(this, fileName, this.recordCount(blob.size));
    var reader = new SliceReader(blob, this.slicesOf(blob.size, FIRST_SLICE_RECORDS));
    var table = new Int32Array(this.memory.buffer, this.exports.slice_table_address());
    var since = performance.now();
    for (;;) {
      if (tired(since)) {
        await nextTask();
        since = performance.now();
      }
      var read = await reader.read();
      if (read === null) {
        return rows;
      }
      this.place(read.bytes);
      var count = this.exports.list_slice(read.bytes.length, read.slice[0]);
      rows.append(table.subarray(0, count * COLUMNS));
      onRows(rows);
      if (onProgress) {
        onProgress(read.slice[3]);
      }
    }
  };

  // The WAV file of record `index` of `blob`, as a copy the caller owns.
  Converter.prototype.renderWav = function (blob, index) {
    var self = this;
    var last = index + 1 >= this.recordCount(blob.size);
    var start = this.exports.file_record_offset(index);
    var end = last ? blob.size : this.exports.file_record_offset(index + 1);
    return blob.slice(start, end).arrayBuffer().then(function (buffer) {
      self.place(new Uint8Array(buffer));
      return self.wavView(buffer.byteLength, 0).slice();
    });
  };

  // Calls onWav(name, bytes) for every row of `rows` (the listing of
  // `blob`), in file order; `bytes` is a view of the module's memory, to be
  // copied before onWav returns. After each slice it awaits
  // afterSlice(wavsSoFar), which stops the walk by returning false. Once
  // it has worked TASK_MS it waits for the next task, and copies the slice
  // in again after that wait.
  Converter.prototype.eachWav = async function (blob, rows, onWav, afterSlice) {
    var reader = new SliceReader(blob, this.slicesOf(blob.size));
    var done = 0;
    var since = performance.now();
    try {
      for (;;) {
        var read = await reader.read();
        if (read === null) {
          return true;
        }
        var places = rows.placesIn(read.slice);
        this.place(read.bytes);
        for (var place = places[0]; place < places[1];) {
          if (tired(since)) {
            await nextTask();
            since = performance.now();
            this.place(read.bytes);
          }
          for (var step = 0; place < places[1] && step < WAVS_PER_STEP; step++, place++) {
            var wav = this.wavView(read.bytes.length, rows.index(place) - read.slice[0]);
            onWav(outputName(rows.fileName, rows.number(place)), wav);
            done++;
          }
        }
        if ((await afterSlice(done)) === false) {
          return false;
        }
      }
    } finally {
      reader.close();
    }
  };

  // Reads every slice of `blob` as listFile reads them, and does nothing
  // with them: what the reading alone costs (for the benches).
  Converter.prototype.readFile = async function (blob) {
    var reader = new SliceReader(blob, this.slicesOf(blob.size));
    var since = performance.now();
    while ((await reader.read()) !== null) {
      if (tired(since)) {
        await nextTask();
        since = performance.now();
      }
    }
  };

  // Lists and renders every record of `bytes` (a record file small enough
  // to be one slice) `rounds` times, so that the engine has compiled the
  // module's loops for speed before the first file is chosen.
  Converter.prototype.warm = function (bytes, rounds) {
    var count = this.recordCount(bytes.length);
    var slice = bytes.subarray(this.exports.file_record_offset(0));
    this.place(slice);
    for (var round = 0; round < rounds; round++) {
      this.exports.list_slice(slice.length, 0);
      for (var index = 0; index < count; index++) {
        this.exports.render_wav(slice.length, index);
      }
    }
  };

  function load() {
    /* global RUDIDI_MODULE_BASE64 */
    return WebAssembly.instantiate(decodeBase64(RUDIDI_MODULE_BASE64), {}).then(function (result) {
      return new Converter(result.instance);
    });
  }

  return { load: load, decodeBase64: decodeBase64, outputName: outputName };
})();

if (typeof module !== "undefined") {
  module.exports = RudidiRecords;
}
