// The page's words for figures and the sentences that recur: counts with
// their thousands apart, sizes, and how a record or a failed read is named.
// A sentence is a list of parts, each a string or { name } for a file name
// (shown isolated by RudidiDom.fill). Pure functions.
//
// A classic script: it defines RudidiWords, and needs RudidiNames, loaded
// before it. It runs in a browser and under node.
"use strict";

var RudidiWords = (function () {
  // A whole number with its thousands apart: "2,147,483,647". (The first
  // toLocaleString of a page starts the browser's number formats, which
  // took 12 ms of the first screen.)
  function grouped(number) {
    return String(number).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  }

  // "1 WAV", "1,048,576 WAVs".
  function countText(count, one, many) {
    return grouped(count) + " " + (count === 1 ? one : many);
  }

  function bytesText(size) {
    return countText(size, "byte", "bytes");
  }

  function megabytes(bytes) {
    var tenths = Math.round(bytes / 1e5);
    return grouped(Math.floor(tenths / 10)) + "." + (tenths % 10) + " MB";
  }

  function percent(done, size) {
    return size > 0 ? Math.floor((100 * done) / size) + "%" : "100%";
  }

  // A record as a sentence names it: "record 4 of KRX.DAT".
  function recordWords(fileName, number) {
    return ["record " + grouped(number) + " of ", { name: fileName }];
  }

  // The same as one string, for an element's accessible name.
  function recordLabel(fileName, number) {
    return "record " + grouped(number) + " of " + RudidiNames.visibleName(fileName);
  }

  // Words for a read of the file that failed, and what was not done.
  function readFailure(fileName, notDone) {
    return [{ name: fileName }, " can no longer be read: it was moved, deleted or changed " +
      "after it was chosen. "].concat(notDone);
  }

  // Words for a listing that stopped at a read that failed, after
  // `recordsRead` of the file's `records` records.
  function readStopped(fileName, recordsRead, records) {
    return [{ name: fileName }, " was read to record " + grouped(recordsRead) + " of " +
      grouped(records) + ", then it could no longer be read: it was moved, deleted or changed " +
      "after it was chosen. Its records are not listed."];
  }

  // "4 of 5 records in use", as the listing's last line says it, its
  // counts grouped.
  function inUseText(count, records) {
    return grouped(count) + " of " + grouped(records) + " records in use";
  }

  return { grouped: grouped, countText: countText, bytesText: bytesText, megabytes: megabytes,
    percent: percent, recordWords: recordWords, recordLabel: recordLabel,
    readFailure: readFailure, readStopped: readStopped, inUseText: inUseText };
})();

if (typeof module !== "undefined") {
  module.exports = RudidiWords;
}
