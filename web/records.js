// The page's way into the conversion module: it reads a record file in
// slices of whole records and hands each slice to the module, which lists
// the records and renders their WAV files. Every rule of the record file and
// of the WAV output is the module's; this script only moves bytes and shows
// the module's figures as text. A classic script (file:// refuses modules):
// it defines RudidiRecords, and needs RUDIDI_MODULE_BASE64 from
// rudidi-module.js, loaded before it. It runs in a browser and under node.
"use strict";

var RudidiRecords = (function () {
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

  function Converter(instance) {
    this.exports = instance.exports;
    this.memory = instance.exports.memory;
    this.maxFileSize = this.exports.max_file_size();
  }

  // How many records a file of `size` bytes has, and the slices that hold
  // them: [first record, record after the last, first byte, byte after].
  Converter.prototype.slicesOf = function (size) {
    var count = this.exports.file_record_count(size);
    var perSlice = this.exports.slice_records();
    var slices = [];
    for (var first = 0; first < count; first += perSlice) {
      var after = Math.min(first + perSlice, count);
      var end = after < count ? this.exports.file_record_offset(after) : size;
      slices.push([first, after, this.exports.file_record_offset(first), end]);
    }
    return slices;
  };

  // The one way into the module's slice buffer: reads one slice of `blob`,
  // copies it into the buffer and calls use(sliceSize) in the same task,
  // so that no other read can land in the buffer between the copy and its
  // use. `use` must not wait for anything. Resolves to what `use` returns;
  // a read that fails rejects with the browser's error, for the page to put
  // in words.
  Converter.prototype.withSlice = function (blob, slice, use) {
    var self = this;
    return blob.slice(slice[2], slice[3]).arrayBuffer().then(function (buffer) {
      new Uint8Array(self.memory.buffer, self.exports.slice_address(), buffer.byteLength)
        .set(new Uint8Array(buffer));
      return use(buffer.byteLength);
    });
  };

  // Calls use(slice, sliceSize) for each slice of `blob` in file order, and
  // onProgress with the bytes read after each.
  Converter.prototype.eachSlice = function (blob, use, onProgress) {
    var self = this;
    var slices = this.slicesOf(blob.size);
    var next = 0;
    function step() {
      if (next === slices.length) {
        return Promise.resolve();
      }
      var slice = slices[next++];
      return self.withSlice(blob, slice, function (sliceSize) {
        use(slice, sliceSize);
      }).then(function () {
        if (onProgress) {
          onProgress(slice[3]);
        }
        return step();
      });
    }
    return step();
  };

  // Lists every record in use of `blob`, named `fileName`: calls onRows with
  // each slice's rows as they are read and onProgress with the bytes read.
  // Resolves to { records, inUse }.
  Converter.prototype.listFile = function (blob, fileName, onRows, onProgress) {
    var self = this;
    var inUse = 0;
    return this.eachSlice(blob, function (slice, sliceSize) {
      var rows = [];
      for (var index = slice[0]; index < slice[1]; index++) {
        if (self.exports.list_record(sliceSize, index - slice[0]) === 1) {
          rows.push(self.figures(fileName, index));
        }
      }
      inUse += rows.length;
      onRows(rows);
    }, onProgress).then(function () {
      return { records: self.exports.file_record_count(blob.size), inUse: inUse };
    });
  };

  // The row of the record the module listed last.
  Converter.prototype.figures = function (fileName, index) {
    var figures = new Int32Array(this.memory.buffer, this.exports.figures_address(), 5);
    var number = this.exports.output_number(index);
    return {
      index: index,
      number: number,
      slots: figures[0],
      end: cString(this.memory, figures[1]),
      data: figures[2],
      seconds: secondsText(figures[3]),
      sound: cString(this.memory, figures[4]),
      output: outputName(fileName, number),
    };
  };

  // The WAV file of the record `index` of the slice in the buffer, a copy
  // that the caller owns; empty for a record not in use.
  Converter.prototype.wavOfSlice = function (sliceSize, indexInSlice) {
    var length = this.exports.render_wav(sliceSize, indexInSlice);
    return new Uint8Array(this.memory.buffer, this.exports.wav_address(), length).slice();
  };

  // The WAV file of record `index` of `blob`, as a copy the caller owns.
  Converter.prototype.renderWav = function (blob, index) {
    var self = this;
    var last = index + 1 >= this.exports.file_record_count(blob.size);
    var end = last ? blob.size : this.exports.file_record_offset(index + 1);
    var slice = [index, index + 1, this.exports.file_record_offset(index), end];
    return this.withSlice(blob, slice, function (sliceSize) {
      return self.wavOfSlice(sliceSize, 0);
    });
  };

  // Calls onWav(name, bytes) for every record in use, in file order, one
  // slice at a time; onWav must not wait for anything.
  Converter.prototype.forEachWav = function (blob, fileName, onWav, onProgress) {
    var self = this;
    return this.eachSlice(blob, function (slice, sliceSize) {
      for (var index = slice[0]; index < slice[1]; index++) {
        var wav = self.wavOfSlice(sliceSize, index - slice[0]);
        if (wav.length > 0) {
          onWav(outputName(fileName, self.exports.output_number(index)), wav);
        }
      }
    }, onProgress);
  };

  function load() {
    /* global RUDIDI_MODULE_BASE64 */
    return WebAssembly.instantiate(decodeBase64(RUDIDI_MODULE_BASE64), {}).then(function (result) {
      return new Converter(result.instance);
    });
  }

  return { load: load };
})();

if (typeof module !== "undefined") {
  module.exports = RudidiRecords;
}
