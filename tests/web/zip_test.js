// rudidi-<version>-web.zip as a user gets it: one folder holding the page's
// files and the licence, each the bytes
// the build made; unpacked and opened from file:// in headless chromium,
// its table of the example is `rudidi --list`'s and its WAVs rudidi's.
//
//   node zip_test.js --zip PATH --page FOLDER --files "A;B;..." --rudidi PATH
//        --generator PATH --example PATH --license PATH --node-modules FOLDER
//        --scratch FOLDER
"use strict";
const assert = require("node:assert/strict");
const { test, before, after } = require("node:test");
const fs = require("fs");
const path = require("path");
const url = require("url");
const { options, cleanups, cleanUp, scratchFolder, browserTemporaryFolder, makeRecordFiles,
  nativeCache, skipWhole } = require("./common.js");
const { ENGINES } = require("./engines.js");

const args = options();
const FILES = args.files.split(";");
const TEST_MS = 120000;
const chromium = ENGINES.find((engine) => engine.name === "chromium");
if (chromium.missing()) {
  skipWhole("zip_test", chromium.missing());
}
const { zipContents: unzipSync } = require("./zip_reading.js");

let entries;
let unpacked;
let native;
const folder = path.basename(args.zip, ".zip");

before(() => {
  const scratch = scratchFolder(args.scratch);
  native = nativeCache(args.rudidi, makeRecordFiles(args.generator, args.example,
    path.join(scratch, "inputs")), scratch);
  entries = unzipSync(new Uint8Array(fs.readFileSync(args.zip)));
  unpacked = path.join(scratch, folder);
  fs.mkdirSync(unpacked);
  for (const [name, bytes] of Object.entries(entries)) {
    if (!name.endsWith("/")) {
      fs.writeFileSync(path.join(scratch, name), bytes);
    }
  }
});
after(cleanUp);

test("the zip holds one folder of the page's files, each the build's bytes", () => {
  const names = Object.keys(entries).filter((name) => !name.endsWith("/")).sort();
  assert.deepEqual(names, FILES.map((file) => `${folder}/${file}`).sort());
  for (const file of FILES) {
    assert.ok(Buffer.from(entries[`${folder}/${file}`]).equals(
      fs.readFileSync(path.join(args.page, file))), `${file} in the zip differs from the page's`);
  }
  assert.ok(fs.readFileSync(path.join(unpacked, "LICENSE")).equals(fs.readFileSync(args.license)),
    "the zip's LICENSE is not the project's");
});

test("unpacked and opened from file://, it lists and saves the example as rudidi does", {
  timeout: TEST_MS }, async () => {
  const session = await chromium.start({ nodeModules: args["node-modules"],
    folder: browserTemporaryFolder(), sound: {} });
  cleanups.push(() => session.close());
  const page = await session.open(1280, 800);
  await page.goto(url.pathToFileURL(path.join(unpacked, "index.html")).href);
  await page.setFiles("input[type=file]", [args.example]);
  const expected = native("KRX.DAT");
  const rows = await page.evaluate(async () => {
    while (!document.querySelector("section.file[data-state='listed']")) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return Array.from(document.querySelectorAll("tbody tr")).map((line) =>
      Array.from(line.cells).slice(0, 7).map((cell) => cell.textContent));
  });
  assert.deepEqual(rows, expected.rows);
  const zip = await page.download(() => page.click("button.save-all"));
  const saved = unzipSync(new Uint8Array(zip.bytes));
  assert.deepEqual(Object.keys(saved).sort(), [...expected.wavs.keys()]);
  for (const [name, bytes] of expected.wavs) {
    assert.ok(Buffer.from(saved[name]).equals(bytes), `${name} from the unpacked page differs`);
  }
});
