// Reads a file's slices in file order, and gets past a read that stalls.
// read() keeps two buffers and uses them in turn: while the page works on
// one slice, the next is read into the other, so that the reading goes on
// beside the page's work rather than between. fill() reads the next slice
// into a buffer it is given, as a worker does with the buffers the page
// lends it (slice_worker.js). A byte stream reads straight into the buffer
// where the browser has one; elsewhere a plain stream's chunks are copied
// in.
//
// The file is streamed in windows, one after the other: a browser whose
// stream reads ahead of the page (WebKitGTK's reads the whole file ahead)
// then holds no more than a window. The first window holds the first
// slice alone, and each after it is as large as all before it, up to
// WINDOW_BYTES: on a page that reads on its own thread, the chunks of a
// large first window would arrive while the first rows are being laid
// out (WebKitGTK: 16 MiB of them took 30 ms of the first screen).
//
// A read that has not answered in STALL_MS is given up, and the file
// opened again at the start of the slice it was in: a byte stream of a
// large file can stop for good after a few listings in one tab, and a slow
// read taken for a stalled one costs one slice read again.
//
// A classic script: it defines RudidiSliceReader. It runs in a browser, in
// a worker and under node.
"use strict";

var RudidiSliceReader = (function sliceReaderScope() {
  "use strict";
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

  // The bytes of the largest of `slices`.
  function capacityOf(slices) {
    return slices.reduce(function (most, slice) {
      return Math.max(most, slice[3] - slice[2]);
    }, 0);
  }

  // A reader of `blob`'s `slices`: [first record, record after the last,
  // first byte, byte after] each, in file order.
  function SliceReader(blob, slices) {
    this.blob = blob;
    this.slices = slices;
    this.capacity = capacityOf(slices);
    // The next slice to fill.
    this.next = 0;
    this.closed = false;
    this.reader = null;
    this.byob = true;
    this.pending = null;
    this.stalls = 0;
    // The window's end, and where the stream has come to.
    this.windowEnd = 0;
    this.streamed = 0;
    // read()'s two buffers (slice k goes into buffer k % 2), and the fill
    // of the slice after the one it gave last, under way.
    this.buffers = null;
    this.ahead = null;
  }

  SliceReader.prototype.open = function (offset) {
    this.cancelStream();
    var start = this.slices[0][2];
    var size = Math.min(Math.max(offset - start, this.slices[0][3] - start), WINDOW_BYTES);
    this.windowEnd = Math.min(offset + size, this.blob.size);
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
    this.pending = null;
  };

  SliceReader.prototype.cancelStream = function () {
    if (this.reader !== null) {
      this.reader.cancel().catch(function () {});
      this.reader = null;
    }
  };

  // Ends the reading: the stream is given up, and a fill under way stops
  // and resolves to null.
  SliceReader.prototype.close = function () {
    this.closed = true;
    this.cancelStream();
  };

  // At the end of a window's stream: the next window, or a failure where
  // the file gave fewer bytes than its size.
  SliceReader.prototype.ended = function () {
    if (this.closed) {
      return;
    }
    if (this.streamed < this.windowEnd || this.windowEnd === this.blob.size) {
      throw new Error("the file ended before its size");
    }
    this.open(this.windowEnd);
  };

  // Reads up to `want` bytes into `buffer` at `at`; resolves to the buffer
  // that now holds them (a byte stream moves it) and how many came (0
  // where a window ended).
  SliceReader.prototype.chunk = function (buffer, at, want) {
    var self = this;
    if (this.byob) {
      return unlessStalled(this.reader.read(new Uint8Array(buffer, at, want)), STALL_MS)
        .then(function (result) {
          var moved = result.value ? result.value.buffer : buffer;
          if (result.done) {
            self.ended();
            return { buffer: moved, length: 0 };
          }
          self.streamed += result.value.byteLength;
          return { buffer: moved, length: result.value.byteLength };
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
        return { buffer: buffer, length: 0 };
      }
      var take = Math.min(want, self.pending.length);
      new Uint8Array(buffer, at, take).set(self.pending.subarray(0, take));
      self.pending = self.pending.subarray(take);
      return { buffer: buffer, length: take };
    });
  };

  // Reads the next slice into `buffer`, an ArrayBuffer of `capacity`
  // bytes: resolves to the slice and a view of its bytes (in `buffer`, or
  // in the buffer a byte stream moved it to), or to null after the last
  // slice or once the reader is closed.
  SliceReader.prototype.fill = async function (buffer) {
    if (this.next === this.slices.length || this.closed) {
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
      var got = null;
      try {
        got = await this.chunk(buffer, filled, length - filled);
      } catch (error) {
        if (this.closed) {
          return null;
        }
        if (error !== STALLED || ++this.stalls > STALLS_ALLOWED) {
          this.close();
          throw error;
        }
        this.open(slice[2]);
        // A byte stream given up in a read keeps the buffer it was lent.
        if (buffer.byteLength !== this.capacity) {
          buffer = new ArrayBuffer(this.capacity);
        }
        filled = 0;
        continue;
      }
      if (this.closed) {
        return null;
      }
      buffer = got.buffer;
      filled += got.length;
    }
    this.next++;
    return { slice: slice, bytes: new Uint8Array(buffer, 0, length) };
  };

  // Resolves to the next slice and a view of the buffer that holds it,
  // valid until the next read; or to null after the last. The slice after
  // it is read into the other buffer meanwhile; a failure of that read is
  // the next read's.
  SliceReader.prototype.read = async function () {
    if (this.buffers === null) {
      this.buffers = [new ArrayBuffer(this.capacity), new ArrayBuffer(this.capacity)];
    }
    var filling = this.ahead !== null ? this.ahead : this.fillInTurn();
    this.ahead = null;
    var got = await filling;
    if (got !== null && this.next < this.slices.length) {
      this.ahead = this.fillInTurn();
      this.ahead.catch(function () {});
    }
    return got;
  };

  // Fills the next slice into the buffer whose turn it is, and keeps the
  // buffer that holds it.
  SliceReader.prototype.fillInTurn = function () {
    var buffers = this.buffers;
    var turn = this.next % 2;
    return this.fill(buffers[turn]).then(function (got) {
      if (got !== null) {
        buffers[turn] = got.bytes.buffer;
      }
      return got;
    });
  };

  SliceReader.capacityOf = capacityOf;
  // This scope, for a worker to run it as its own.
  SliceReader.scope = sliceReaderScope;
  return SliceReader;
})();

if (typeof module !== "undefined") {
  module.exports = RudidiSliceReader;
}
