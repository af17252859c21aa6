// The page in headless chromium (Debian's, driven by playwright-core with
// no browser download), as a person meets it: files through the file input
// and by a drop, from a static server and from file://. Every expectation
// is the native rudidi's output for the same file: the table against
// `rudidi --list`, each download and the zip's entries against its WAVs.
// Also: decodeAudioData at 48000 Hz, play and stop, the picture, every
// error the page gives, the keyboard, no request beyond the page's origin,
// and screenshots at 390x844 and 1280x800 (kept in --screenshots).
//
//   node page_test.js --rudidi PATH --generator PATH --example PATH
//        --page FOLDER --node-modules FOLDER --chromium PATH
//        --screenshots FOLDER --scratch FOLDER
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");
const url = require("url");
const { options, runTest, nativeOutputs, fail, run, cleanups, browserTemporaryFolder } =
  require("./common.js");

const args = options();
const STEP_MS = 60000;

if (!args.chromium || !fs.existsSync(args.chromium)) {
  console.log("page_test: chromium is not installed (apt-get install chromium)");
  process.exit(process.env.RUDIDI_REQUIRE_TOOLS ? 1 : 77);
}

// Playwright's own folders (the profile, the downloads) go with the test.
browserTemporaryFolder();

const { chromium } = require(path.join(args["node-modules"], "playwright-core"));
const { unzipSync } = require(path.join(args["node-modules"], "fflate"));

const TYPES = { ".html": "text/html", ".css": "text/css", ".js": "text/javascript" };

// A static server of the page's folder on the loopback, on a free port.
function serve(folder) {
  const server = http.createServer((request, response) => {
    const name = path.basename(url.parse(request.url).pathname) || "index.html";
    const file = path.join(folder, name);
    if (!fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": TYPES[path.extname(name)] || "text/plain" });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

// Every request the page makes; the page's own origin (and its blob: URLs)
// alone are allowed, anything else is refused and counted. The route sees
// what goes to a server, the page's request event (openPage) everything.
async function watchRequests(context, origin) {
  const strays = [];
  await context.route("**/*", (route) => {
    const target = route.request().url();
    if (target.startsWith(origin) || target.startsWith("blob:")) {
      route.continue();
    } else {
      strays.push(target);
      route.abort();
    }
  });
  return strays;
}

async function openPage(context, address, width, height, strays) {
  const page = await context.newPage();
  const origin = address.slice(0, address.lastIndexOf("/") + 1);
  page.on("request", (request) => {
    const target = request.url();
    if (!target.startsWith(origin) && !target.startsWith("blob:")) {
      strays.push(target);
    }
  });
  page.setDefaultTimeout(STEP_MS);
  await page.setViewportSize({ width, height });
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  page.on("console", (message) => {
    if (message.type() === "error") {
      problems.push(message.text());
    }
  });
  await page.goto(address);
  await page.waitForSelector("body[data-ready='1']");
  // The style sheet applies: the drop zone has its dashed border.
  const border = await page.locator("#drop").evaluate((zone) => getComputedStyle(zone).borderStyle);
  if (border !== "dashed") {
    fail(`${address}: the page's style sheet is not applied (drop zone border ${border})`);
  }
  return { page, problems };
}

// Waits until the page has finished with its `count`th file and returns the
// section of that file.
async function fileSection(page, count) {
  await page.waitForFunction(
    (n) => {
      const sections = document.querySelectorAll("section.file");
      return sections.length >= n && sections[n - 1].dataset.state !== "reading";
    },
    count,
  );
  return page.locator("section.file").nth(count - 1);
}

// The table as text: each row's first seven cells, as --list gives them.
async function tableRows(section) {
  return section.locator("tbody tr").evaluateAll((rows) =>
    rows.map((row) =>
      Array.from(row.cells).slice(0, 7).map((cell) => cell.textContent.trim()),
    ),
  );
}

function expectEqual(what, actual, expected) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) {
    fail(`${what}:\n  page:   ${a.slice(0, 400)}\n  rudidi: ${e.slice(0, 400)}`);
  }
}

async function checkTable(section, name, native) {
  expectEqual(`${name}: table`, await tableRows(section), native.rows);
  const summary = await section.locator(".summary").textContent();
  if (!summary.endsWith(native.total)) {
    fail(`${name}: the page says "${summary}", rudidi --list "${native.total}"`);
  }
  const headings = await section.locator("thead th").allTextContents();
  expectEqual(`${name}: headings`, headings.slice(0, 7),
    ["record", "slots", "end", "data", "seconds", "sound", "output"]);
}

async function downloaded(page, action) {
  const [download] = await Promise.all([page.waitForEvent("download"), action()]);
  const file = await download.path();
  const bytes = fs.readFileSync(file);
  const name = download.suggestedFilename();
  await download.delete();
  return { name, bytes };
}

// Every row's link gives the native WAV under the native name.
async function checkDownloads(page, section, name, native) {
  const links = section.locator("tbody a[download]");
  const count = await links.count();
  if (count !== native.wavs.size) {
    fail(`${name}: ${count} download links for ${native.wavs.size} WAVs of rudidi`);
  }
  for (let i = 0; i < count; i++) {
    const link = links.nth(i);
    const expected = await link.getAttribute("download");
    // The first through the keyboard, the others by the mouse, as a person
    // does: the link is pointed at or focused first, which makes its WAV.
    const activate = async () => {
      if (i === 0) {
        await link.focus();
      } else {
        await link.hover();
      }
      await page.waitForFunction((a) => a.dataset.ready === "1", await link.elementHandle());
      await (i === 0 ? page.keyboard.press("Enter") : link.click());
    };
    const file = await downloaded(page, activate).catch((error) =>
      fail(`${name}: link ${i + 1} (${expected}) gave no download: ${error.message}`));
    if (file.name !== expected || !native.wavs.has(file.name)) {
      fail(`${name}: link ${expected} saved ${file.name}, which rudidi did not write`);
    }
    if (!file.bytes.equals(native.wavs.get(file.name))) {
      fail(`${name}: ${file.name} as downloaded differs from rudidi's`);
    }
  }
}

async function checkSaveAll(page, section, name, native) {
  const zip = await downloaded(page, () => section.locator("button.save-all").click());
  // The file's own name leads the test's label.
  if (zip.name !== `${name.split(" ")[0]}.zip`) {
    fail(`${name}: Save all saved ${zip.name}`);
  }
  const entries = unzipSync(new Uint8Array(zip.bytes));
  expectEqual(`${name}: the zip's entries`, Object.keys(entries).sort(), [...native.wavs.keys()]);
  for (const [output, bytes] of native.wavs) {
    if (!Buffer.from(entries[output]).equals(bytes)) {
      fail(`${name}: ${output} in the zip differs from rudidi's`);
    }
  }
}

// Each native WAV decoded by chromium at 48000 Hz: two channels, left equal
// to right, as long as its data says, and the samples the data holds.
// Each native WAV decoded by chromium at 48000 Hz: two channels, left equal
// to right, as many frames as its data holds, each the sample the data
// holds (the browser scales by 32767 or 32768: a tolerance of a step).
async function checkDecoding(page, name, native) {
  for (const [output, bytes] of native.wavs) {
    const frames = bytes.readUInt32LE(40) / 4;
    const decoded = await page.evaluate(async (base64) => {
      const binary = atob(base64);
      const data = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) {
        data[i] = binary.charCodeAt(i);
      }
      const samples = new DataView(data.buffer.slice(0));
      const context = new AudioContext({ sampleRate: 48000 });
      const sound = await context.decodeAudioData(data.buffer);
      const left = sound.getChannelData(0);
      const right = sound.getChannelData(1);
      let same = true;
      let error = 0;
      for (let i = 0; i < left.length; i++) {
        same = same && left[i] === right[i];
        error = Math.max(error, Math.abs(left[i] - samples.getInt16(44 + 4 * i, true) / 32768));
      }
      await context.close();
      return { rate: sound.sampleRate, channels: sound.numberOfChannels, length: sound.length,
        same, samples: error < 1 / 16384 };
    }, bytes.toString("base64"));
    const expected = { rate: 48000, channels: 2, length: frames, same: true, samples: true };
    expectEqual(`${name}: ${output} decoded`, decoded, expected);
  }
}

async function checkPlay(page, section, name) {
  const buttons = section.locator("button.play");
  // A short one plays to its end.
  await buttons.first().click();
  await page.waitForFunction((button) => button.dataset.state === "ended",
    await buttons.first().elementHandle());
  // The longest (record 4 of the example, its third row, 0.34 s), started by the keyboard,
  // is stopped while it plays.
  const last = buttons.nth(2);
  await last.focus();
  await page.keyboard.press("Space");
  await page.waitForFunction((button) => button.dataset.state === "playing",
    await last.elementHandle());
  if ((await last.textContent()) !== "Stop") {
    fail(`${name}: a playing record's button says "${await last.textContent()}"`);
  }
  await last.click();
  await page.waitForFunction((button) => button.dataset.state === "stopped",
    await last.elementHandle());
}

async function checkPicture(page, section, name) {
  await section.locator("button.picture").first().click();
  await page.waitForFunction(() => /^Record 1: /.test(
    document.getElementById("picture-caption").textContent));
  const inked = await page.evaluate(() => {
    const canvas = document.getElementById("picture-canvas");
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let wave = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      if (pixels[i + 2] > 100 && pixels[i] < 100) {
        wave++;
      }
    }
    return wave;
  });
  if (inked < 100) {
    fail(`${name}: the picture of record 1 shows no wave (${inked} pixels)`);
  }
  await page.keyboard.press("Escape");
  if (await page.locator("#picture").evaluate((dialog) => dialog.open)) {
    fail(`${name}: Escape did not close the picture`);
  }
}

// Drops `files` ([name, path]) on the drop zone, as a file manager would.
async function dropFiles(page, files) {
  const payload = files.map(([name, file]) => [name, fs.readFileSync(file).toString("base64")]);
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const [name, base64] of list) {
      const binary = atob(base64);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) {
        bytes[i] = binary.charCodeAt(i);
      }
      transfer.items.add(new File([bytes], name));
    }
    const zone = document.getElementById("drop");
    zone.dispatchEvent(new DragEvent("dragover", { dataTransfer: transfer, bubbles: true }));
    zone.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
  }, payload);
}

async function errorText(section) {
  return (await section.locator(".error, .note").allTextContents()).join(" | ");
}

async function checkErrors(page, inputs, first) {
  const cases = [
    ["EMPTY.DAT", "EMPTY.DAT is empty: 0 bytes, no records."],
    ["HUGE.DAT", "HUGE.DAT is 2,147,483,648 bytes, 2 GiB or more: too large to read, as the " +
      "command line refuses it. A record file must be smaller than 2 GiB."],
    ["NONE.DAT", "no record in use, nothing to save"],
    ["HEADER.DAT", "no record in use, nothing to save"],
    ["CUT.DAT", "CUT.DAT does not end at the end of a record: it is read as records all the " +
      "same, as on the command line, and the bytes its last record lacks read as 0."],
  ];
  await page.locator("#files").setInputFiles(cases.map(([name]) => path.join(inputs, name)));
  const sections = [];
  for (let i = 0; i < cases.length; i++) {
    const section = await fileSection(page, first + i);
    sections.push(section);
    const shown = await errorText(section);
    if (!shown.includes(cases[i][1])) {
      fail(`${cases[i][0]}: the page shows "${shown}", not "${cases[i][1]}"`);
    }
  }
  // A file with no record in use offers nothing to save; a cut one lists.
  for (const i of [0, 1, 2, 3]) {
    if ((await sections[i].locator("button.save-all, table").count()) !== 0) {
      fail(`${cases[i][0]}: a file with nothing to save shows a table or Save all`);
    }
  }
  return sections[4];
}

async function checkWidth(page, width) {
  const scroll = await page.evaluate(() => document.documentElement.scrollWidth);
  if (scroll > width) {
    fail(`at ${width} px the page is ${scroll} px wide and scrolls sideways`);
  }
}

runTest("page_test", args.scratch, 540, async () => {
  fs.mkdirSync(args.screenshots, { recursive: true });
  const inputs = path.join(args.scratch, "inputs");
  fs.mkdirSync(inputs);
  const made = run(args.generator, [inputs], args.scratch);
  if (made.status !== 0) {
    fail(`make_web_records exited ${made.status}: ${made.stderr}`);
  }
  fs.copyFileSync(args.example, path.join(inputs, "KRX.DAT"));
  fs.writeFileSync(path.join(inputs, "EMPTY.DAT"), "");
  // Sparse: 2 GiB of size, no blocks.
  fs.closeSync(fs.openSync(path.join(inputs, "HUGE.DAT"), "w"));
  fs.truncateSync(path.join(inputs, "HUGE.DAT"), 2 ** 31);
  const native = {};
  for (const name of ["KRX.DAT", "SLICES.DAT", "CUT.DAT"]) {
    native[name] = nativeOutputs(args.rudidi, path.join(inputs, name), name,
      path.join(args.scratch, "native"));
  }

  const server = await serve(args.page);
  cleanups.push(() => server.close());
  const origin = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({
    executablePath: args.chromium,
    headless: true,
    timeout: STEP_MS,
    args: ["--autoplay-policy=no-user-gesture-required"],
  });
  try {
    const context = await browser.newContext({ acceptDownloads: true });
    const strays = await watchRequests(context, origin);
    const desktop = await openPage(context, origin + "index.html", 1280, 800, strays);
    const page = desktop.page;

    // Through the file input, then by a drop.
    await page.locator("#files").setInputFiles([path.join(inputs, "KRX.DAT"),
      path.join(inputs, "SLICES.DAT")]);
    const picked = [await fileSection(page, 1), await fileSection(page, 2)];
    await checkTable(picked[0], "KRX.DAT", native["KRX.DAT"]);
    await checkTable(picked[1], "SLICES.DAT", native["SLICES.DAT"]);
    await page.screenshot({ path: path.join(args.screenshots, "page-1280x800.png") });
    await dropFiles(page, [["KRX.DAT", path.join(inputs, "KRX.DAT")],
      ["SLICES.DAT", path.join(inputs, "SLICES.DAT")]]);
    const dropped = [await fileSection(page, 3), await fileSection(page, 4)];
    await checkTable(dropped[0], "KRX.DAT (dropped)", native["KRX.DAT"]);
    await checkTable(dropped[1], "SLICES.DAT (dropped)", native["SLICES.DAT"]);

    await checkDownloads(page, picked[0], "KRX.DAT", native["KRX.DAT"]);
    await checkDownloads(page, dropped[1], "SLICES.DAT", native["SLICES.DAT"]);
    await checkSaveAll(page, picked[0], "KRX.DAT", native["KRX.DAT"]);
    await checkSaveAll(page, dropped[1], "SLICES.DAT", native["SLICES.DAT"]);
    await checkDecoding(page, "KRX.DAT", native["KRX.DAT"]);
    await checkPlay(page, picked[0], "KRX.DAT");
    await checkPicture(page, picked[0], "KRX.DAT");

    const cut = await checkErrors(page, inputs, 5);
    await checkTable(cut, "CUT.DAT", native["CUT.DAT"]);
    await checkDownloads(page, cut, "CUT.DAT", native["CUT.DAT"]);
    await checkWidth(page, 1280);
    expectEqual("the page's errors on its console", desktop.problems, []);

    const phone = await openPage(context, origin + "index.html", 390, 844, strays);
    await phone.page.locator("#files").setInputFiles([path.join(inputs, "KRX.DAT")]);
    await checkTable(await fileSection(phone.page, 1), "KRX.DAT at 390 px", native["KRX.DAT"]);
    await checkWidth(phone.page, 390);
    await phone.page.screenshot({ path: path.join(args.screenshots, "page-390x844.png") });
    expectEqual("requests beyond the page's origin", strays, []);
    await context.close();

    // From file://, where only classic scripts and an inlined module run.
    const local = await browser.newContext({ acceptDownloads: true });
    const folder = url.pathToFileURL(args.page).href + "/";
    const localStrays = await watchRequests(local, folder);
    const opened = await openPage(local, folder + "index.html", 1280, 800, localStrays);
    await opened.page.locator("#files").setInputFiles([path.join(inputs, "KRX.DAT")]);
    const section = await fileSection(opened.page, 1);
    await checkTable(section, "KRX.DAT from file://", native["KRX.DAT"]);
    await checkDownloads(opened.page, section, "KRX.DAT from file://", native["KRX.DAT"]);
    await checkSaveAll(opened.page, section, "KRX.DAT from file://", native["KRX.DAT"]);
    expectEqual("requests beyond the page's folder", localStrays, []);
    expectEqual("the page's errors on its console from file://", opened.problems, []);
    await local.close();
  } finally {
    await browser.close();
  }
});
