// The rows of a file's records in use, in file order, kept as the module's
// own table of integers (its columns, by the names the module gives them):
// 28 bytes a row however many rows there are, and a row becomes the words
// of `rudidi --list` only when it is asked for. The table is kept in blocks
// of BLOCK_ROWS rows, filled in turn: a table that grew by doubling left
// each smaller copy to the engine's collector, which WebKitGTK is slow to
// take back.
//
// A classic script: it defines RudidiRows. It runs in a browser and under
// node.
"use strict";

var RudidiRows = (function () {
  var BLOCK_SHIFT = 12;
  var BLOCK_ROWS = 1 << BLOCK_SHIFT;
  // Seconds with six decimals, from whole microseconds.
  function secondsText(microseconds) {
    var whole = Math.floor(microseconds / 1000000);
    var fraction = String(microseconds % 1000000);
    return whole + "." + "000000".slice(fraction.length) + fraction;
  }

  // The rows of the file named `fileName`, which has `records` records,
  // as `conversion` (RudidiConversion's) lists them.
  function Rows(conversion, fileName, records) {
    this.conversion = conversion;
    this.columns = conversion.columns;
    this.fileName = fileName;
    this.records = records;
    this.count = 0;
    this.blocks = [];
  }

  // Adds the rows of `table`, a listing of the slice after the rows so far.
  Rows.prototype.append = function (table) {
    var width = this.columns.count;
    var rows = table.length / width;
    for (var from = 0; from < rows;) {
      var at = this.count & (BLOCK_ROWS - 1);
      if (at === 0) {
        this.blocks.push(new Int32Array(BLOCK_ROWS * width));
      }
      var taken = Math.min(rows - from, BLOCK_ROWS - at);
      this.blocks[this.blocks.length - 1].set(table.subarray(from * width, (from + taken) * width),
        at * width);
      from += taken;
      this.count += taken;
    }
  };

  Rows.prototype.cell = function (place, column) {
    return this.blocks[place >>> BLOCK_SHIFT][(place & (BLOCK_ROWS - 1)) * this.columns.count +
      this.columns[column]];
  };

  // The record's place in the file, from 0.
  Rows.prototype.index = function (place) {
    return this.cell(place, "index");
  };

  Rows.prototype.number = function (place) {
    return this.cell(place, "number");
  };

  // The name of the WAV of record `number` of this file.
  Rows.prototype.outputName = function (number) {
    return this.conversion.outputName(this.fileName, number);
  };

  // Row `place` (from 0) as the --list columns' words, with the record's
  // index.
  Rows.prototype.row = function (place) {
    var number = this.number(place);
    return {
      place: place,
      index: this.index(place),
      number: number,
      slots: this.cell(place, "slots"),
      end: this.conversion.endWords[this.cell(place, "end")],
      data: this.cell(place, "data"),
      seconds: secondsText(this.cell(place, "microseconds")),
      sound: this.conversion.soundWords[this.cell(place, "sound")],
      output: this.outputName(number),
    };
  };

  // The place of the first row whose `column` is `value` or more; `count`
  // where there is none (the rows are in file order).
  Rows.prototype.placeFrom = function (column, value) {
    var low = 0;
    var high = this.count;
    while (low < high) {
      var middle = (low + high) >>> 1;
      if (this.cell(middle, column) < value) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  };

  // The place of the row of record `number`, or of the first after it.
  Rows.prototype.placeOfNumber = function (number) {
    return this.placeFrom("number", number);
  };

  // The places of the rows whose records lie in `slice`: [first, after].
  Rows.prototype.placesIn = function (slice) {
    return [this.placeFrom("index", slice[0]), this.placeFrom("index", slice[1])];
  };

  return Rows;
})();

if (typeof module !== "undefined") {
  module.exports = RudidiRows;
}
