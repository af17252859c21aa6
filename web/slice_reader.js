// Reads a file's slices in file order, each into one buffer that is used
// again for the next, and gets past a read that stalls. A byte stream
// reads straight into the buffer where the browser has one; elsewhere a
// plain stream's chunks are copied in. The file is streamed in windows of
// WINDOW_BYTES, one after the other: a browser whose stream reads ahead of
// the page (WebKitGTK's reads the whole file ahead) then holds no more
// than a window. A read that has not answered in STALL_MS is given up,
// and the file opened again at the start of the slice it was in: a byte
// stream of a large file can stop for good after a few listings in one
// tab, and a slow read taken for a stalled one costs one slice read again.
//
// A classic script: it defines RudidiSliceReader. It runs in a browser and
// under node.
"use strict";

var RudidiSliceReader = (function () {
  var STALL_MS = 2000;
  var STALLS_ALLOWED = 10;
  var STALLED = { stalled: true };
  var WINDOW_BYTES = 16 << 20;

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

  // A reader of `blob`'s `slices`: [first record, record after the last,
  // first byte, byte after] each, in file order.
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

  return SliceReader;
})();

if (typeof module !== "undefined") {
  module.exports = RudidiSliceReader;
}
