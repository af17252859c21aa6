// A file's records through the module: the listing of a whole file, a
// slice at a time; "Save all"'s walk, every WAV in file order; and one
// record's WAV. Each reads the file through RudidiSliceWorker's reader (or,
// for one record, Blob.slice) and uses RudidiConversion for everything the
// records are. The walks let the page have a task once they have worked
// TASK_MS: reads that are ready answer at once, and many slices could
// otherwise be worked through in one task.
//
// The module's memory has one owner at a time: a slice is copied in and
// used (listed, or rendered from) in one synchronous step, so that the
// other walks, whose reads may finish at any moment, never land between
// the copy and its use; after each pause "Save all" copies its slice in
// again.
//
// A classic script: it defines RudidiRecords, and needs RudidiSliceWorker
// and RudidiRows, loaded before it. It runs in a browser and under node.
"use strict";

var RudidiRecords = (function () {
  var TASK_MS = 25;
  // The records of a listing's first slice: the first rows wait for no
  // more than 128 KiB.
  var FIRST_SLICE_RECORDS = 64;
  // WAVs (at most 2.4 MB) rendered between two looks at the clock.
  var WAVS_PER_STEP = 32;

  function nextTask() {
    return new Promise(function (resolve) {
      setTimeout(resolve, 0);
    });
  }

  // Whether a walk that began its task at `since` has worked TASK_MS.
  function tired(since) {
    return performance.now() - since >= TASK_MS;
  }

  // Lists every record in use of `blob`, named `fileName`, one slice at a
  // time: calls onRows(rows) after each slice, with the rows so far (a
  // RudidiRows), and onProgress(bytes) with the bytes read. Resolves to
  // the rows; rejects where the file cannot be read to its end.
  async function listFile(conversion, blob, fileName, onRows, onProgress) {
    var rows = new RudidiRows(conversion, fileName, conversion.recordCount(blob.size));
    var slices = conversion.slicesOf(blob.size, FIRST_SLICE_RECORDS);
    var reader = RudidiSliceWorker.reader(blob, slices);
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
      rows.append(conversion.listSlice(read.bytes, read.slice[0]));
      onRows(rows);
      onProgress(read.slice[3]);
    }
  }

  // The WAV file of record `index` of `blob`, as a copy the caller owns.
  function renderWav(conversion, blob, index) {
    var last = index + 1 >= conversion.recordCount(blob.size);
    var start = conversion.recordOffset(index);
    var end = last ? blob.size : conversion.recordOffset(index + 1);
    return blob.slice(start, end).arrayBuffer().then(function (buffer) {
      conversion.place(new Uint8Array(buffer));
      return conversion.wavView(buffer.byteLength, 0).slice();
    });
  }

  // Calls onWav(name, bytes) for every row of `rows` (the listing of
  // `blob`), in file order; `bytes` is a view of the module's memory, to
  // be copied before onWav returns. After each slice it awaits
  // afterSlice(wavsSoFar), which stops the walk by returning false.
  // Resolves to whether it went to the end.
  async function eachWav(conversion, blob, rows, onWav, afterSlice) {
    var reader = RudidiSliceWorker.reader(blob, conversion.slicesOf(blob.size));
    var done = 0;
    var since = performance.now();
    try {
      for (;;) {
        var read = await reader.read();
        if (read === null) {
          return true;
        }
        var places = rows.placesIn(read.slice);
        conversion.place(read.bytes);
        for (var place = places[0]; place < places[1];) {
          if (tired(since)) {
            await nextTask();
            since = performance.now();
            conversion.place(read.bytes);
          }
          for (var step = 0; place < places[1] && step < WAVS_PER_STEP; step++, place++) {
            var name = rows.outputName(rows.number(place));
            onWav(name, conversion.wavView(read.bytes.length, rows.index(place) - read.slice[0]));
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
  }

  return { listFile: listFile, renderWav: renderWav, eachWav: eachWav };
})();

if (typeof module !== "undefined") {
  module.exports = RudidiRecords;
}
