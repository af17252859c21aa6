// The rows of a listing (rows.js) under node, on tables of the module's
// columns made here: rows appended a slice at a time keep every row as it
// came across the table's blocks, a record's number finds its row or the
// next one in use, a slice finds its rows, and a row's words are the
// figures' (seconds to six decimals, the module's words and output name).
//
//   node rows_test.js --page FOLDER
"use strict";
const assert = require("node:assert/strict");
const { test, before } = require("node:test");
const { options, loadScripts } = require("./support.js");

const args = options(["page"]);
let conversion;
let Rows;

before(async () => {
  const scope = loadScripts(args.page, ["rudidi-module.js", "conversion.js", "rows.js"]);
  conversion = await scope.RudidiConversion.load();
  Rows = scope.RudidiRows;
});

// A table row of the module's columns for record `index`.
function tableRow(index, microseconds) {
  const row = new Int32Array(conversion.columns.count);
  const put = (column, value) => {
    row[conversion.columns[column]] = value;
  };
  put("index", index);
  put("number", index + 1);
  put("slots", index % 512);
  put("end", index % 4);
  put("data", 1024 + 4 * index);
  put("microseconds", microseconds);
  put("sound", index % 2);
  return row;
}

test("rows appended slice by slice are kept, and found by number and by slice", () => {
  // Every third and every fifth record of 30000 in use, appended in slices
  // of 512 records: slices that straddle the table's blocks.
  const records = 30000;
  const rows = new Rows(conversion, "R.DAT", records);
  const inUse = [];
  for (let first = 0; first < records; first += 512) {
    const slice = [];
    for (let index = first; index < Math.min(first + 512, records); index++) {
      if (index % 3 === 1 || index % 5 === 0) {
        slice.push(...tableRow(index, index * 7));
        inUse.push(index);
      }
    }
    rows.append(Int32Array.from(slice));
  }
  assert.equal(rows.count, inUse.length);
  inUse.forEach((index, place) => {
    assert.equal(rows.index(place), index, `row ${place}'s record`);
    assert.equal(rows.cell(place, "microseconds"), index * 7, `row ${place}'s microseconds`);
  });
  for (let number = 1; number <= records + 1; number++) {
    const expected = inUse.findIndex((index) => index + 1 >= number);
    assert.equal(rows.placeOfNumber(number), expected < 0 ? inUse.length : expected,
      `the row of record ${number}`);
  }
  for (const slice of [[0, 512], [512, 1024], [4608, 5000], [12288, 12800], [29696, 30000], [10, 11], [1, 2]]) {
    const places = inUse.flatMap((index, place) => (index >= slice[0] && index < slice[1]
      ? [place] : []));
    assert.deepEqual(Array.from(rows.placesIn(slice)), places.length > 0
      ? [places[0], places[places.length - 1] + 1] : [rows.placeFrom("index", slice[0]),
        rows.placeFrom("index", slice[0])], `the rows of records ${slice[0]} to ${slice[1]}`);
  }
});

test("a row's words: seconds to six decimals, the module's words and output name", () => {
  const rows = new Rows(conversion, "KRX.DAT", 200);
  const seconds = [[0, "0.000000"], [1, "0.000001"], [999999, "0.999999"], [1000000, "1.000000"],
    [385417, "0.385417"], [12345678, "12.345678"]];
  seconds.forEach(([microseconds], place) => rows.append(tableRow(place * 40 + 98, microseconds)));
  seconds.forEach(([, text], place) => {
    const index = place * 40 + 98;
    assert.deepEqual({ ...rows.row(place) }, { place, index, number: index + 1, slots: index % 512,
      end: conversion.endWords[index % 4], data: 1024 + 4 * index, seconds: text,
      sound: conversion.soundWords[index % 2], output: `KRX.DAT${index + 1}.wav` });
  });
});
