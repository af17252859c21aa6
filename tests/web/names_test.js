// How the page shows and saves names (names.js) under node: a name shown
// with its bidirectional controls as code points and nothing else
// changed; a name saved as itself where every browser keeps it, and
// otherwise with every character that some browser (Chromium, Firefox or
// WebKitGTK) or Windows changes made "_", leading spaces and dots too,
// within 240 bytes with the record number and extension kept.
//
//   node names_test.js --page FOLDER
"use strict";
const assert = require("node:assert/strict");
const { test } = require("node:test");
const { options, loadScripts } = require("./support.js");

const args = options(["page"]);
const Names = loadScripts(args.page, ["names.js"]).RudidiNames;

test("a name is shown as text, its bidirectional controls as their code points", () => {
  for (const [name, shown] of [
    ["KRX.DAT", "KRX.DAT"],
    ["café-\u202eTAD.wav\u202c-x.DAT", "café-[U+202E]TAD.wav[U+202C]-x.DAT"],
    ["\u061c\u200e\u200f\u202a\u2066\u2069", "[U+61C][U+200E][U+200F][U+202A][U+2066][U+2069]"],
    ["<b>&amp;</b> 記録", "<b>&amp;</b> 記録"],
  ]) {
    assert.equal(Names.visibleName(name), shown, JSON.stringify(name));
  }
});

test("a name is saved as every browser keeps it, within 240 bytes", () => {
  const cases = [
    ["KRX.DAT01.wav", "KRX.DAT01.wav"],
    ["a b-c_d(1)[2]{3}+=,;'!@#$^&.DAT12.wav", "a b-c_d(1)[2]{3}+=,;'!@#$^&.DAT12.wav"],
    ["記録 ファイル.DAT.zip", "記録 ファイル.DAT.zip"],
    // What Windows cannot hold, and what one browser or another changes.
    ["a\"b%c*d/e:f<g>h?i\\j|k~l.DAT01.wav", "a_b_c_d_e_f_g_h_i_j_k_l.DAT01.wav"],
    ["tab\there\u0000\u001f\u007f\u0085\u009f.DAT01.wav", "tab_here_____.DAT01.wav"],
    ["x\u202eTAD.wav\u202c\u061c\u200e\u200f\u2066\u2069.DAT01.wav", "x_TAD.wav______.DAT01.wav"],
    ["  ..name.DAT01.wav", "____name.DAT01.wav"],
    [". .DAT.zip", "___DAT.zip"],
  ];
  for (const [name, saved] of cases) {
    assert.equal(Names.savedName(name), saved, JSON.stringify(name));
  }
  // Past 240 bytes the stem loses its end, whole characters only.
  const long = Names.savedName(`${"n".repeat(251)}.DAT1234.wav`);
  assert.equal(long, `${"n".repeat(231)}_1234.wav`);
  const wide = Names.savedName(`${"記".repeat(100)}.DAT07.wav`);
  assert.equal(wide, `${"記".repeat(77)}_07.wav`);
  assert.ok(Names.utf8Length(wide) <= 240);
  assert.equal(Names.savedName(`${"z".repeat(300)}.zip`), `${"z".repeat(235)}_.zip`);
  // A file's own name, as a folder of a zip: its end goes.
  assert.equal(Names.savedName(`${"y".repeat(251)}.DAT`), `${"y".repeat(239)}_`);
});
