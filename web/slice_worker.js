// A file's slices read in workers, where the browser lets a worker read
// the page's files, so that the reading goes on beside the page's work on
// the slices: in Firefox a byte stream answers about 47 KiB a read, each
// on the thread that asked, and a page that walked its slices between
// reads took 1.6 to 2 times as long as the reading alone. A worker runs
// RudidiSliceReader's own scope and fills the buffers the page lends it,
// two in all: while the page holds one slice, the next is read into the
// other. Each worker reads a share of SHARE_SLICES slices and then ends,
// its chunks with it, in a heap of its own.
//
// A worker comes from a blob: URL (from file://, a page may start no
// worker from a file), and start() tries one at load: WebKitGTK's cannot
// read a File, or any Blob, from a page opened from file://, and there,
// as where the page may start no worker, every reader reads on the page
// (RudidiSliceReader's read()). A worker stands ready for the next share,
// so that no listing waits for one to start.
//
// A classic script: it defines RudidiSliceWorker, and needs
// RudidiSliceReader, loaded before it. It runs in a browser and under
// node.
"use strict";

var RudidiSliceWorker = (function () {
  // Slices a worker reads before it ends (64 MiB): one worker reading
  // 2 GiB grew Chromium's tab by 84 MB, workers of 64 MiB each by 18 MB.
  var SHARE_SLICES = 64;
  // The workers' script, by its blob: URL; the worker that stands ready,
  // once start() has found that a worker can read here; and start()'s
  // answer.
  var address = null;
  var ready = null;
  var started = null;

  // The worker's side: it reads the slices it is sent, each into the next
  // buffer the page lends it, and sends each back full. Its text runs in
  // the worker, where RudidiSliceReader is its only name.
  function serve() {
    var reader = null;
    var filling = Promise.resolve();

    function fillNext(buffer) {
      return reader.fill(buffer).then(function (got) {
        if (got === null) {
          throw new Error("no slice is left to read");
        }
        postMessage({ length: got.bytes.length, buffer: got.bytes.buffer }, [got.bytes.buffer]);
      }).catch(function (error) {
        postMessage({ failed: { stalled: Boolean(error && error.stalled),
          message: String(error && error.message) } });
      });
    }

    self.onmessage = function (event) {
      var message = event.data;
      if (message.probe) {
        message.probe.arrayBuffer().then(function (bytes) {
          postMessage({ probed: bytes.byteLength === message.probe.size });
        }, function () {
          postMessage({ probed: false });
        });
      } else if (message.slices) {
        /* global RudidiSliceReader */
        reader = new RudidiSliceReader(message.blob, message.slices);
      } else {
        filling = filling.then(function () {
          return fillNext(message.buffer);
        });
      }
    };
  }

  function newWorker() {
    var worker = new Worker(address);
    worker.onmessage = function (event) {
      worker.answers.push(event.data);
      if (worker.waiting !== null) {
        var wake = worker.waiting;
        worker.waiting = null;
        wake();
      }
    };
    worker.onerror = function (event) {
      event.preventDefault();
      worker.onmessage({ data: { failed: { message: "the reading worker failed" } } });
    };
    worker.answers = [];
    worker.waiting = null;
    return worker;
  }

  // The worker's next answer.
  function answer(worker) {
    if (worker.answers.length > 0) {
      return Promise.resolve(worker.answers.shift());
    }
    return new Promise(function (resolve) {
      worker.waiting = resolve;
    }).then(function () {
      return worker.answers.shift();
    });
  }

  // Tries whether a worker can read a Blob here, once; resolves, once it
  // is known, to whether readers read in workers.
  function start() {
    if (started === null) {
      started = tryWorker();
    }
    return started;
  }

  function tryWorker() {
    if (typeof Worker !== "function") {
      return Promise.resolve(false);
    }
    var worker = null;
    try {
      var text = "\"use strict\";\nvar RudidiSliceReader = (" + RudidiSliceReader.scope +
        ")();\n(" + serve + ")();\n";
      address = URL.createObjectURL(new Blob([text], { type: "text/javascript" }));
      worker = newWorker();
      worker.postMessage({ probe: new Blob([new Uint8Array(16)]) });
    } catch (error) {
      return Promise.resolve(false);
    }
    return answer(worker).then(function (probed) {
      if (probed.probed !== true) {
        worker.terminate();
        return false;
      }
      ready = worker;
      return true;
    });
  }

  // A reader whose slices workers read, SHARE_SLICES each: read() and
  // close() as RudidiSliceReader's. Two buffers go back and forth: the one
  // of the slice given last is lent again, for the slice after the next,
  // when the next is asked for.
  function WorkerReader(blob, slices) {
    this.blob = blob;
    this.slices = slices;
    // The next slice to give, and how many have been asked for.
    this.next = 0;
    this.asked = 0;
    // Each share's worker, once asked for one of its slices.
    this.workers = [];
    this.held = null;
    var capacity = RudidiSliceReader.capacityOf(slices);
    this.ask(new ArrayBuffer(capacity));
    this.ask(new ArrayBuffer(capacity));
  }

  // Lends `buffer` to the worker of the next slice not yet asked for, to
  // be filled with it.
  WorkerReader.prototype.ask = function (buffer) {
    if (this.asked < this.slices.length) {
      this.workerOf(this.asked++).postMessage({ buffer: buffer }, [buffer]);
    }
  };

  // The worker of slice `index`'s share; the one that stands ready for
  // the share's first slice.
  WorkerReader.prototype.workerOf = function (index) {
    var share = Math.floor(index / SHARE_SLICES);
    if (this.workers[share] === undefined) {
      this.workers[share] = ready;
      ready = newWorker();
      this.workers[share].postMessage({ blob: this.blob,
        slices: this.slices.slice(share * SHARE_SLICES, (share + 1) * SHARE_SLICES) });
    }
    return this.workers[share];
  };

  WorkerReader.prototype.read = async function () {
    if (this.held !== null) {
      var buffer = this.held;
      this.held = null;
      this.ask(buffer);
    }
    if (this.next === this.slices.length) {
      this.close();
      return null;
    }
    var index = this.next;
    var worker = this.workerOf(index);
    var got = await answer(worker);
    if (got.failed) {
      this.close();
      throw got.failed.stalled ? got.failed : new Error(got.failed.message);
    }
    this.next++;
    // A share's worker ends with its last slice, and its heap with it.
    if (this.next % SHARE_SLICES === 0 || this.next === this.slices.length) {
      worker.terminate();
    }
    this.held = got.buffer;
    return { slice: this.slices[index], bytes: new Uint8Array(got.buffer, 0, got.length) };
  };

  WorkerReader.prototype.close = function () {
    this.workers.forEach(function (worker) {
      worker.terminate();
    });
  };

  // A reader of `blob`'s `slices` (as RudidiSliceReader's): in a worker
  // where one can read here, else on the page.
  function reader(blob, slices) {
    return ready !== null ? new WorkerReader(blob, slices) : new RudidiSliceReader(blob, slices);
  }

  return { start: start, reader: reader };
})();

if (typeof module !== "undefined") {
  module.exports = RudidiSliceWorker;
}
