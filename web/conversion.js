// The page's way into the conversion module (rudidi-module.js, the C++
// conversion compiled to WebAssembly): it starts the module and moves bytes
// in and out of its memory. Every rule of the record file, of the WAV
// output, of the listing's figures and of the output names is the
// module's; this script knows only where the module keeps what, and the
// names the module gives its table's columns.
//
// The module's memory has one owner at a time: every call here that copies
// something in uses it in the same synchronous step, and what comes back
// is a view that holds until the module is next called.
//
// A classic script (file:// refuses modules): it defines RudidiConversion,
// and needs RUDIDI_MODULE_BASE64 from rudidi-module.js, loaded before it.
// It runs in a browser and under node.
"use strict";

var RudidiConversion = (function () {
  // The columns this script reads, by the names the module gives them.
  var COLUMNS_USED = ["index", "number", "slots", "end", "data", "microseconds", "sound"];
  var UTF8_IN = new TextEncoder();
  var UTF8_OUT = new TextDecoder();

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

  // The place of each column of the module's table, by its name; fails
  // where the module lacks a column this script reads.
  function columnPlaces(memory, addressOf) {
    var names = words(memory, addressOf);
    var places = { count: names.length };
    COLUMNS_USED.forEach(function (name) {
      var place = names.indexOf(name);
      if (place < 0) {
        throw new Error("the module's table has no column \"" + name + "\"");
      }
      places[name] = place;
    });
    return places;
  }

  function Conversion(instance) {
    this.exports = instance.exports;
    this.memory = instance.exports.memory;
    this.maxFileSize = this.exports.max_file_size();
    this.columns = columnPlaces(this.memory, this.exports.slice_table_column_name);
    this.endWords = words(this.memory, this.exports.end_word_address);
    this.soundWords = words(this.memory, this.exports.sound_word_address);
    // The name last written into the module for output_name, and its
    // length there.
    this.nameInModule = null;
    this.nameLength = 0;
  }

  Conversion.prototype.recordCount = function (size) {
    return this.exports.file_record_count(size);
  };

  // Where record `index` starts in its file.
  Conversion.prototype.recordOffset = function (index) {
    return this.exports.file_record_offset(index);
  };

  // Whether a file of `size` bytes ends at the end of a record.
  Conversion.prototype.endsWhole = function (size) {
    return this.recordOffset(this.recordCount(size)) === size;
  };

  // The slices that hold a file's records: [first record, record after
  // the last, first byte, byte after]; the first of `firstRecords` records
  // where given (fewer than a slice holds), so that its rows come sooner.
  Conversion.prototype.slicesOf = function (size, firstRecords) {
    var count = this.recordCount(size);
    var perSlice = this.exports.slice_records();
    var slices = [];
    for (var first = 0; first < count; first = after) {
      var records = first === 0 && firstRecords ? firstRecords : perSlice;
      var after = Math.min(first + records, count);
      var end = after < count ? this.recordOffset(after) : size;
      slices.push([first, after, this.recordOffset(first), end]);
    }
    return slices;
  };

  // Copies `bytes`, a slice of whole records (the last record of a file
  // may be cut), into the module's slice buffer. Its callers use the slice
  // in the same synchronous step.
  Conversion.prototype.place = function (bytes) {
    new Uint8Array(this.memory.buffer, this.exports.slice_address(), bytes.length).set(bytes);
  };

  // Lists the slice `bytes`, whose first record is record `firstIndex` of
  // its file: a view of the module's table, a row of columns.count
  // integers for each record in use, valid until the module is called
  // again.
  Conversion.prototype.listSlice = function (bytes, firstIndex) {
    this.place(bytes);
    var count = this.exports.list_slice(bytes.length, firstIndex);
    return new Int32Array(this.memory.buffer, this.exports.slice_table_address(),
      count * this.columns.count);
  };

  // The WAV of record `indexInSlice` of the slice of `sliceSize` bytes in
  // the buffer (see place), as a view of the module's memory, valid until
  // the module is called again; empty for a record not in use.
  Conversion.prototype.wavView = function (sliceSize, indexInSlice) {
    var length = this.exports.render_wav(sliceSize, indexInSlice);
    return new Uint8Array(this.memory.buffer, this.exports.wav_address(), length);
  };

  // The name of record `number`'s WAV, from the name of its file, as the
  // command line names it; null for a name too long to be one.
  Conversion.prototype.outputName = function (fileName, number) {
    if (this.nameInModule !== fileName) {
      var encoded = UTF8_IN.encode(fileName);
      this.nameInModule = null;
      if (encoded.length > this.exports.input_name_capacity()) {
        return null;
      }
      new Uint8Array(this.memory.buffer, this.exports.input_name_address(), encoded.length)
        .set(encoded);
      this.nameInModule = fileName;
      this.nameLength = encoded.length;
    }
    var length = this.exports.output_name(this.nameLength, number);
    if (length < 0) {
      return null;
    }
    return UTF8_OUT.decode(new Uint8Array(this.memory.buffer, this.exports.output_name_address(),
      length));
  };

  // Lists and renders every record of `bytes` (a record file small enough
  // to be one slice) `rounds` times, so that the engine has compiled the
  // module's loops for speed before the first file is chosen.
  Conversion.prototype.warm = function (bytes, rounds) {
    var count = this.recordCount(bytes.length);
    var slice = bytes.subarray(this.recordOffset(0));
    this.place(slice);
    for (var round = 0; round < rounds; round++) {
      this.exports.list_slice(slice.length, 0);
      for (var index = 0; index < count; index++) {
        this.exports.render_wav(slice.length, index);
      }
    }
  };

  // Resolves to the started module.
  function load() {
    /* global RUDIDI_MODULE_BASE64 */
    return WebAssembly.instantiate(decodeBase64(RUDIDI_MODULE_BASE64), {}).then(function (result) {
      return new Conversion(result.instance);
    });
  }

  return { load: load, decodeBase64: decodeBase64 };
})();

if (typeof module !== "undefined") {
  module.exports = RudidiConversion;
}
