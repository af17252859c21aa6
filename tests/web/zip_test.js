// rudidi-<version>-web.zip as a user gets it: one folder holding the page's
// files, the licence and the licence of what it bundles, each the bytes
// the build made; unpacked and opened from file:// in headless chromium,
// its table of the example is `rudidi --list`'s and its WAVs rudidi's.
//
//   node zip_test.js --zip PATH --page FOLDER --rudidi PATH --example PATH
//        --license PATH --node-modules FOLDER --chromium PATH --scratch FOLDER
"use strict";
const fs = require("fs");
const path = require("path");
const url = require("url");
const { options, runTest, nativeOutputs, fail, browserTemporaryFolder } = require("./common.js");

const args = options();
const FILES = ["LICENSE", "LICENSE.fflate", "fflate.js", "index.html", "page.css", "page.js",
  "records.js", "rudidi-module.js"];

if (!args.chromium || !fs.existsSync(args.chromium)) {
  console.log("zip_test: chromium is not installed (apt-get install chromium)");
  process.exit(process.env.RUDIDI_REQUIRE_TOOLS ? 1 : 77);
}
browserTemporaryFolder();
const { chromium } = require(path.join(args["node-modules"], "playwright-core"));
const { unzipSync } = require(path.join(args["node-modules"], "fflate"));

runTest("zip_test", args.scratch, 240, async () => {
  const folder = path.basename(args.zip, ".zip");
  const entries = unzipSync(new Uint8Array(fs.readFileSync(args.zip)));
  const names = Object.keys(entries).filter((name) => !name.endsWith("/")).sort();
  const expected = FILES.map((file) => `${folder}/${file}`);
  if (JSON.stringify(names) !== JSON.stringify(expected)) {
    fail(`the zip holds ${names.join(" ")}, not ${expected.join(" ")}`);
  }
  const unpacked = path.join(args.scratch, folder);
  fs.mkdirSync(unpacked);
  for (const file of FILES) {
    const bytes = Buffer.from(entries[`${folder}/${file}`]);
    if (!bytes.equals(fs.readFileSync(path.join(args.page, file)))) {
      fail(`${file} in the zip differs from the page's`);
    }
    fs.writeFileSync(path.join(unpacked, file), bytes);
  }
  if (!fs.readFileSync(path.join(unpacked, "LICENSE")).equals(fs.readFileSync(args.license))) {
    fail("the zip's LICENSE is not the project's");
  }
  if (!/MIT License/.test(fs.readFileSync(path.join(unpacked, "LICENSE.fflate"), "utf8"))) {
    fail("LICENSE.fflate is not fflate's MIT licence");
  }

  const native = nativeOutputs(args.rudidi, args.example, "KRX.DAT",
    path.join(args.scratch, "native"));
  const browser = await chromium.launch({ executablePath: args.chromium, headless: true,
    timeout: 60000 });
  try {
    const context = await browser.newContext({ acceptDownloads: true });
    const page = await context.newPage();
    page.setDefaultTimeout(60000);
    await page.goto(url.pathToFileURL(path.join(unpacked, "index.html")).href);
    await page.waitForSelector("body[data-ready='1']");
    await page.locator("#files").setInputFiles([args.example]);
    await page.waitForSelector("section.file[data-state='listed']");
    const rows = await page.locator("tbody tr").evaluateAll((lines) =>
      lines.map((line) => Array.from(line.cells).slice(0, 7).map((cell) => cell.textContent)));
    if (JSON.stringify(rows) !== JSON.stringify(native.rows)) {
      fail(`the unpacked page's table ${JSON.stringify(rows)} is not rudidi --list's`);
    }
    const [download] = await Promise.all([page.waitForEvent("download"),
      page.locator("button.save-all").click()]);
    const zip = unzipSync(new Uint8Array(fs.readFileSync(await download.path())));
    await download.delete();
    if (JSON.stringify(Object.keys(zip).sort()) !== JSON.stringify([...native.wavs.keys()])) {
      fail(`Save all of the unpacked page gave ${Object.keys(zip).join(" ")}`);
    }
    for (const [name, bytes] of native.wavs) {
      if (!Buffer.from(zip[name]).equals(bytes)) {
        fail(`${name} from the unpacked page differs from rudidi's`);
      }
    }
    await context.close();
  } finally {
    await browser.close();
  }
});
