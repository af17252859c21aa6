// The page's words for figures (words.js) under node: counts with their
// thousands apart, one and many, sizes in megabytes to a tenth, and the
// share of a file read.
//
//   node words_test.js --page FOLDER
"use strict";
const assert = require("node:assert/strict");
const { test } = require("node:test");
const { options, loadScripts } = require("./support.js");

const args = options(["page"]);
const Words = loadScripts(args.page, ["names.js", "words.js"]).RudidiWords;

test("counts, sizes and shares in words", () => {
  const cases = [
    [Words.grouped(0), "0"],
    [Words.grouped(999), "999"],
    [Words.grouped(1000), "1,000"],
    [Words.grouped(2147483647), "2,147,483,647"],
    [Words.bytesText(1), "1 byte"],
    [Words.bytesText(0), "0 bytes"],
    [Words.bytesText(11264), "11,264 bytes"],
    [Words.countText(1, "WAV", "WAVs"), "1 WAV"],
    [Words.countText(1048576, "WAV", "WAVs"), "1,048,576 WAVs"],
    [Words.megabytes(0), "0.0 MB"],
    [Words.megabytes(49999), "0.0 MB"],
    [Words.megabytes(50000), "0.1 MB"],
    [Words.megabytes(2686320000), "2,686.3 MB"],
    [Words.percent(0, 0), "100%"],
    [Words.percent(1, 3), "33%"],
    [Words.percent(2147483646, 2147483647), "99%"],
  ];
  for (const [said, expected] of cases) {
    assert.equal(said, expected);
  }
});
