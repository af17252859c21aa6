// The page in one browser engine (--engine chromium, firefox or webkit; see
// engines.js), as a person meets it: files through the file input and by
// a drop, from a static server and from file://. Every expectation is the
// native rudidi's output for the same file: the table against `rudidi
// --list`, each download and the zip's entries against its WAVs; or the
// page's own rules (one sound at a time, names as text, no element wider
// than its box, the Tab order, the security policy). Each check is a test
// of its own on a fresh page. Screenshots at 390x844 and 1280x800 are kept
// in --screenshots.
//
// The checks hold the page to what a user sees, not to its inner DOM: an
// <input type="file"> takes the files; each record in use has a <tr> whose
// cells are the --list columns, built at once or as the table scrolls;
// each row's <a download="KRX.DAT01.wav"> gives that WAV.
//
//   node page_test.js --engine NAME --rudidi PATH --generator PATH --example PATH
//        --page FOLDER --node-modules FOLDER --axe PATH --screenshots FOLDER
//        --scratch FOLDER
"use strict";
const assert = require("node:assert/strict");
const { isDeepStrictEqual } = require("node:util");
const { describe, test, before, after, afterEach } = require("node:test");
const fs = require("fs");
const http = require("http");
const path = require("path");
const url = require("url");
const { options, cleanups, cleanUp, scratchFolder, browserTemporaryFolder, makeRecordFiles,
  nativeCache, nativeOutputs, skipWhole, run } = require("./support.js");
const { ENGINES, FRAME_PAGE, framePage, startPulse, until, sleep } = require("./engines.js");
const { readZip } = require("./zip_reading.js");

const args = options(["engine", "rudidi", "generator", "example", "page", "page-files",
  "node-modules", "axe", "screenshots", "scratch"]);
const engine = ENGINES.find((candidate) => candidate.name === args.engine);
const TEST_MS = 120000;
const WAIT_MS = 60000;
const CSP = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:";
const PAGE_FILES = args["page-files"].split(";");

if (!engine) {
  console.error(`page_test: no engine "${args.engine}"`);
  process.exit(1);
}
const missing = engine.missing();
if (missing) {
  skipWhole(`page_test ${engine.name}`, missing);
}

const TYPES = { ".html": "text/html", ".css": "text/css", ".js": "text/javascript",
  ".svg": "image/svg+xml" };

// Where the server puts the page: in a folder of the site, as a user who
// serves the unpacked zip from a site of their own does.
const SITE_FOLDER = "rudidi/";

// The page with its module held back until the test lets it start
// (window.testRelease()), at held.html beside it: the page's own files,
// and a script of the test's that runs first.
const HELD = {
  "held.html": (folder) => fs.readFileSync(path.join(folder, "index.html"), "utf8").replace(
    "<script src=", '<script src="test-hold.js"></script>\n<script src='),
  "test-hold.js": () => "window.testHeld = new Promise((resolve) => { window.testRelease = " +
    "resolve; });\nconst instantiate = WebAssembly.instantiate;\nWebAssembly.instantiate = " +
    "(...rest) => window.testHeld.then(() => instantiate.apply(WebAssembly, rest));\n",
};

// A static server of `folder` at SITE_FOLDER on the loopback, on a free
// port, that keeps the path of every request it is sent (with no folder,
// one that answers every request with 404).
function serve(folder) {
  const requests = [];
  const server = http.createServer((request, response) => {
    const address = new URL(request.url, "http://127.0.0.1/");
    if (folder && address.pathname === FRAME_PAGE) {
      response.writeHead(200, { "Content-Type": "text/html" });
      response.end(framePage(address.searchParams));
      return;
    }
    const name = decodeURIComponent(address.pathname).replace(/^\/+/, "");
    requests.push(name);
    const inFolder = name.startsWith(SITE_FOLDER) ? name.slice(SITE_FOLDER.length) : null;
    if (folder && inFolder in HELD) {
      response.writeHead(200, { "Content-Type": TYPES[path.extname(inFolder)] });
      response.end(HELD[inFolder](folder));
      return;
    }
    const file = folder && inFolder !== null && !inFolder.includes("/") &&
      path.join(folder, inFolder || "index.html");
    if (!file || !fs.existsSync(file)) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "text/plain" });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      cleanups.push(() => new Promise((done) => server.close(done)));
      resolve({ address: `http://127.0.0.1:${server.address().port}/`, requests });
    });
  });
}

let session;
let sound;
let inputs;
let native;
let site;
let elsewhere;
let pageDone = null;

before(async () => {
  const scratch = scratchFolder(args.scratch);
  fs.mkdirSync(args.screenshots, { recursive: true });
  inputs = makeRecordFiles(args.generator, args.example, path.join(scratch, "inputs"));
  native = nativeCache(args.rudidi, inputs, scratch);
  site = await serve(args.page);
  elsewhere = await serve(null);
  const folder = browserTemporaryFolder();
  sound = await startPulse(folder);
  if (sound.stop) {
    cleanups.push(sound.stop);
  } else {
    console.log(`page_test ${engine.name}: no sound server: ${sound.reason}`);
  }
  try {
    session = await engine.start({ nodeModules: args["node-modules"], folder, sound });
  } catch (error) {
    await cleanUp();
    skipWhole(`page_test ${engine.name}`, `${engine.name} did not start: ${error.message}`);
  }
  cleanups.push(() => session.close());
  console.log(`page_test: ${session.version}`);
});
after(cleanUp);
afterEach(async () => {
  if (pageDone) {
    const done = pageDone;
    pageDone = null;
    await done();
  }
});

// Installed in the page once it has loaded: what went wrong in it that a
// person would not see, and each sound it starts.
function watchPage() {
  window.testProblems = [];
  addEventListener("error", (event) => window.testProblems.push(String(event.message)));
  addEventListener("unhandledrejection", (event) =>
    window.testProblems.push("unhandled rejection: " + String(event.reason)));
  window.testSounds = [];
  const start = AudioBufferSourceNode.prototype.start;
  const stop = AudioBufferSourceNode.prototype.stop;
  AudioBufferSourceNode.prototype.start = function (...rest) {
    const entry = { node: this, stopped: false, ended: false };
    window.testSounds.push(entry);
    // A held sound plays until it is stopped, however short its record.
    this.loop = Boolean(window.testHold);
    this.addEventListener("ended", () => {
      entry.ended = true;
    });
    return start.apply(this, rest);
  };
  AudioBufferSourceNode.prototype.stop = function (...rest) {
    const entry = window.testSounds.find((sound) => sound.node === this);
    if (entry) {
      entry.stopped = true;
    }
    return stop.apply(this, rest);
  };
  // An ear between the page's sound and the output: what reaches each
  // channel, at its loudest, and how far apart the two ever are.
  window.testEar = { left: 0, right: 0, apart: 0 };
  const output = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, "destination").get;
  Object.defineProperty(BaseAudioContext.prototype, "destination", { configurable: true,
    get() {
      if (typeof OfflineAudioContext !== "undefined" && this instanceof OfflineAudioContext) {
        return output.call(this);
      }
      if (!this.testEarNode) {
        const ear = this.createScriptProcessor(4096, 2, 2);
        ear.onaudioprocess = (event) => {
          const left = event.inputBuffer.getChannelData(0);
          const right = event.inputBuffer.getChannelData(1);
          const heard = window.testEar;
          for (let i = 0; i < left.length; i++) {
            heard.left = Math.max(heard.left, Math.abs(left[i]));
            heard.right = Math.max(heard.right, Math.abs(right[i]));
            heard.apart = Math.max(heard.apart, Math.abs(left[i] - right[i]));
          }
          event.outputBuffer.getChannelData(0).set(left);
          event.outputBuffer.getChannelData(1).set(right);
        };
        ear.connect(output.call(this));
        this.testEarNode = ear;
      }
      return this.testEarNode;
    } });
}

// A fresh page of the page at `width` x `height`, from the server or from
// file://, its problems checked when the test ends.
async function openPage(width, height, local) {
  const page = await session.open(width, height);
  pageDone = async () => {
    try {
      const problems = await page.evaluate(() => window.testProblems || []);
      assert.deepEqual(problems, [], "errors or rejections in the page");
    } finally {
      await page.close();
    }
  };
  const address = local ? url.pathToFileURL(path.join(args.page, "index.html")).href
    : site.address + SITE_FOLDER + "index.html";
  await page.goto(address);
  await waitFor(page, () => document.body.dataset.ready === "1", "the page to start");
  await page.evaluate(watchPage);
  return page;
}

async function waitFor(page, fn, what, ...rest) {
  return until(() => page.evaluate(fn, ...rest), WAIT_MS, what);
}

// What the page says of the file `name`, in its own section's line.
function fileSaid(page, name) {
  return page.evaluate((wanted) => {
    const section = Array.from(document.querySelectorAll("section.file")).find((candidate) =>
      candidate.querySelector("h2").textContent === wanted);
    return section ? section.querySelector(".file-status").textContent : null;
  }, name);
}

// The page's status line, for what concerns the whole page.
function pageSaid(page) {
  return page.evaluate(() => document.getElementById("status").textContent);
}

// A count as the page's words write it: 3,429.
function grouped(number) {
  return Number(number).toLocaleString("en-US");
}

// The last line of rudidi --list as the page says it, its counts grouped.
function inUse(total) {
  return total.replace(/\d+/g, grouped);
}

// Waits until `count` files are done with (listed, refused or failed).
async function filesDone(page, count) {
  await waitFor(page, (n) => {
    const sections = document.querySelectorAll("section.file");
    return sections.length >= n &&
      Array.from(sections).every((section) => section.dataset.state !== "reading");
  }, `${count} files to be read`, count);
}

async function choose(page, names, already = 0) {
  await page.setFiles("input[type=file]", names.map((name) => path.join(inputs, name)));
  await filesDone(page, already + names.length);
}

// Copies of `from` under `names` (names a file system takes, any bytes).
function copies(from, names) {
  const folder = path.join(args.scratch, "named");
  fs.mkdirSync(folder, { recursive: true });
  return names.map((name) => {
    const file = path.join(folder, name);
    fs.copyFileSync(path.join(inputs, from), file);
    return file;
  });
}

// Runs in the page: resolves once a frame has been drawn and then a whole
// frame has gone by with no change to the document, so that what a scroll
// or a click set going (rows built, a row revealed) is done. A fixed wait
// missed rows in WebKitGTK under load.
async function stillFrame() {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
  await frame();
  for (let tries = 0; tries < 100; tries++) {
    let changed = false;
    const watch = new MutationObserver(() => {
      changed = true;
    });
    watch.observe(document.body, { subtree: true, childList: true, attributes: true,
      characterData: true });
    await frame();
    watch.disconnect();
    if (!changed) {
      return;
    }
  }
}

// Runs in the page: scrolls the page, then every box in `root` that
// scrolls, half a view at a time from its top to its end, waiting for a
// still frame after each step and calling visit(); stops once visit()
// returns true, and says whether it did. Rows built only near the view are
// met so.
async function scrollThrough(root, visit) {
  const frame = stillFrame;
  const page = { get: () => scrollY, set: (top) => scrollTo(0, top), view: () => innerHeight,
    end: () => document.documentElement.scrollHeight };
  const scrollers = [page].concat(Array.from(root.querySelectorAll("*")).filter((node) =>
    node.scrollHeight > node.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(node).overflowY))
    .map((node) => ({ get: () => node.scrollTop, set: (top) => { node.scrollTop = top; },
      view: () => node.clientHeight, end: () => node.scrollHeight })));
  if (visit()) {
    return true;
  }
  for (const scroller of scrollers) {
    for (let top = 0; ; top += scroller.view() / 2) {
      const before = scroller.get();
      scroller.set(top);
      await frame();
      if (visit()) {
        return true;
      }
      const now = scroller.get();
      if (now + scroller.view() >= scroller.end() - 1 || (top > 0 && now === before)) {
        break;
      }
    }
    scroller.set(0);
  }
  return visit();
}

// Every row of the `index`th file's table as its first seven cells, read
// as the table and the page scroll; and each row's aria-rowindex, by its
// record.
function tableRows(page, index) {
  return page.evaluate(`async (n) => {
    const stillFrame = ${stillFrame};
    const scrollThrough = ${scrollThrough};
    const section = document.querySelectorAll("section.file")[n];
    const rows = new Map();
    const places = {};
    await scrollThrough(section, () => {
      for (const row of section.querySelectorAll("tr")) {
        const cells = Array.from(row.cells).slice(0, 7).map((cell) => cell.textContent.trim());
        if (row.parentElement.tagName !== "THEAD" && cells.length === 7) {
          rows.set(cells[0], cells);
          places[cells[0]] = row.getAttribute("aria-rowindex");
        }
      }
      return false;
    });
    return { rows: Array.from(rows.values()).sort((a, b) => Number(a[0]) - Number(b[0])), places,
      count: section.querySelector("table") && section.querySelector("table")
        .getAttribute("aria-rowcount") };
  }`, index);
}

// The table holds rudidi --list's rows, says how many (aria-rowcount, the
// header row counted) and each row's place among them (aria-rowindex, the
// header row's being 1).
async function checkTable(page, index, name, expected = native(name)) {
  const shown = await tableRows(page, index);
  assert.deepEqual(shown.rows, expected.rows, `${name}: rudidi --list's rows`);
  assert.equal(shown.count, String(expected.rows.length + 1), `${name}: aria-rowcount`);
  expected.rows.forEach((row, place) => {
    assert.equal(shown.places[row[0]], String(place + 2), `${name}: aria-rowindex of record ${row[0]}`);
  });
  const text = await page.evaluate((n) => document.querySelectorAll("section.file")[n].textContent,
    index);
  assert.ok(text.includes(inUse(expected.total)),
    `${name}: the page does not say "${inUse(expected.total)}"`);
}

// Marks the element that `pick` (a function of `rest`, run in the page)
// picks, scrolling until it is built, so that it can be clicked for real. The picker goes into the
// page as part of the script the driver runs, since the page's policy
// allows no eval of its own.
async function mark(page, pick, ...rest) {
  const marker = `async (...more) => {
    for (const old of document.querySelectorAll("[data-test-target]")) {
      old.removeAttribute("data-test-target");
    }
    const stillFrame = ${stillFrame};
    const scrollThrough = ${scrollThrough};
    const pick = ${pick.toString()};
    let target = null;
    await scrollThrough(document.body, () => {
      target = pick(...more);
      return Boolean(target);
    });
    if (target) {
      target.setAttribute("data-test-target", "1");
      target.scrollIntoView({ block: "center" });
      // Where the page has just scrolled under it, a click can land beside
      // the element (WebKitGTK): it is clicked once all is still.
      await stillFrame();
    }
    return Boolean(target);
  }`;
  const found = await page.evaluate(marker, ...rest);
  assert.ok(found, `no element for ${pick.toString()} of ${JSON.stringify(rest)}`);
  return "[data-test-target]";
}

// Pickers for mark(), run in the page: the link that saves `name`, and
// the button of that accessible name.
const linkNamed = (name) => document.querySelector(`a[download="${CSS.escape(name)}"]`);
const buttonNamed = (wanted) => Array.from(document.querySelectorAll("button")).find((button) =>
  (button.getAttribute("aria-label") || button.textContent) === wanted);

// Presses Tab, and waits until the focus has moved and the page is still:
// in WebKitGTK a key's work can land after its driver has answered.
async function pressTab(page) {
  await page.evaluate(() => {
    window.testFocusBefore = document.activeElement;
  });
  await page.press("Tab");
  await waitFor(page, () => document.activeElement !== window.testFocusBefore,
    "the focus to move");
  await page.evaluate(String(stillFrame));
}

// The link of `output`, pointed at and clicked, gives its WAV.
async function downloadRecord(page, output) {
  const selector = await mark(page, linkNamed, output);
  return page.download(() => page.click(selector));
}

async function checkDownloads(page, name, outputs) {
  const expected = native(name);
  for (const output of outputs || expected.wavs.keys()) {
    const file = await downloadRecord(page, output);
    assert.equal(file.name, output, `${name}: the link of ${output} saved another name`);
    assert.ok(file.bytes.equals(expected.wavs.get(output)), `${name}: ${output} differs from rudidi's`);
  }
}

// The zip's entries: name, bytes, and modification time.
function zipEntries(bytes) {
  return readZip(bytes).entries;
}

async function checkSaveAll(page, name, started) {
  const selector = await mark(page, (label) => Array.from(document.querySelectorAll("button"))
    .find((button) => button.textContent === label), `Save all (${name}.zip)`);
  const zip = await page.download(() => page.click(selector));
  const finished = Date.now();
  assert.equal(zip.name, `${name}.zip`);
  // With no file picker, the page can only hand the zip to the downloads.
  await until(async () => /downloads/.test(await fileSaid(page, name)), WAIT_MS, "the words");
  assert.equal(await fileSaid(page, name), `${name}.zip was handed to your browser's downloads: ` +
    `${native(name).wavs.size} WAVs, ${(zip.bytes.length / 1e6).toFixed(1)} MB.`);
  const entries = zipEntries(zip.bytes);
  const expected = native(name);
  assert.deepEqual(entries.map((entry) => entry.name).sort(), [...expected.wavs.keys()]);
  for (const entry of entries) {
    assert.ok(entry.bytes.equals(expected.wavs.get(entry.name)), `${name}: ${entry.name} differs`);
    // The time it was saved, to the zip's two seconds.
    const time = entry.time.getTime();
    assert.ok(time >= started - 2000 && time <= finished + 2000,
      `${name}: ${entry.name} is dated ${entry.time}, not the time it was saved`);
  }
}

// Drops `files` ([name, path]) on the page, as a file manager would.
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

// Every element whose content is wider than its box, or that reaches past
// the viewport's sides; elements that clip what they hold are left out,
// as what they hide is meant to be hidden.
function overflowing() {
  const found = [];
  const width = document.documentElement.clientWidth;
  for (const node of document.body.querySelectorAll("*")) {
    const style = getComputedStyle(node);
    if (style.display === "none" || node.closest("dialog:not([open])") || node.tagName === "INPUT") {
      continue;
    }
    const clips = /hidden|clip/.test(style.overflowX) || node.closest("thead") !== null &&
      getComputedStyle(node.closest("thead")).position === "absolute";
    if (clips) {
      continue;
    }
    const box = node.getBoundingClientRect();
    const describe = `${node.tagName.toLowerCase()}.${node.className} "${node.textContent.slice(0, 40)}"`;
    if (node.clientWidth > 0 && node.scrollWidth > node.clientWidth + 1) {
      found.push(`${describe}: content ${node.scrollWidth} px in a box of ${node.clientWidth}`);
    } else if (box.width > 0 && (box.left < -1 || box.right > width + 1)) {
      found.push(`${describe}: from ${Math.round(box.left)} to ${Math.round(box.right)} px`);
    }
  }
  if (document.documentElement.scrollWidth > width) {
    found.push(`the page is ${document.documentElement.scrollWidth} px wide`);
  }
  return found;
}

async function checkWidth(page, width) {
  assert.deepEqual(await page.evaluate(overflowing), [], `at ${width} px`);
}

// A screenshot once the page is still: rows that come into view are laid
// out only then.
async function shot(page, name) {
  await page.evaluate(String(stillFrame));
  await page.screenshot(path.join(args.screenshots, `${engine.name}-${name}.png`));
}

// The state of the play button of `label` ("record 4 of KRX.DAT").
function playState(page, label) {
  return page.evaluate((record) => {
    const button = Array.from(document.querySelectorAll("button")).find((b) =>
      /^(Play|Stop) /.test(b.getAttribute("aria-label") || "") &&
      b.getAttribute("aria-label").slice(5) === record);
    return button && { text: button.textContent, pressed: button.getAttribute("aria-pressed"),
      name: button.getAttribute("aria-label") };
  }, label);
}

async function clickPlay(page, label) {
  const selector = await mark(page, (record) => Array.from(document.querySelectorAll("button"))
    .find((b) => /^(Play|Stop) /.test(b.getAttribute("aria-label") || "") &&
      b.getAttribute("aria-label").slice(5) === record), label);
  await page.click(selector);
}

// The sounds started and neither stopped nor ended.
function soundsPlaying(page) {
  return page.evaluate(() => window.testSounds.filter((entry) => !entry.stopped && !entry.ended)
    .length);
}

// Clicks Play of `label` until a sound starts, and returns true; or
// returns the page's words where there is no sound output. A context that
// starts late on a busy machine is told as no sound; a person then presses
// Play again, and so does this, where a sound server runs.
async function playHeard(page, label) {
  for (let attempt = 1; ; attempt++) {
    const before = await page.evaluate(() => window.testSounds.length);
    await clickPlay(page, label);
    const heard = await until(async () => {
      const state = await page.evaluate(() => [window.testSounds.length,
        Array.from(document.querySelectorAll(".file-status")).map((line) => line.textContent)
          .join(" ")]);
      return state[0] > before ? true : /no sound output/.test(state[1]) ? state[1] : null;
    }, WAIT_MS, `a sound of ${label}, or the words that there is none`);
    if (heard === true || !sound.stop || attempt === 3) {
      return heard;
    }
    await page.evaluate(() => {
      for (const line of document.querySelectorAll(".file-status")) {
        line.textContent = "";
      }
    });
  }
}

const idle = (label) => ({ text: "Play", pressed: "false", name: `Play ${label}` });
const busy = (label) => ({ text: "Stop", pressed: "true", name: `Stop ${label}` });

// The last sound started as heard: the context's rate, its channels, and
// whether both carry the native WAV's samples (within a step of 16 bits).
function lastSound(page, wavBase64) {
  return page.evaluate((base64) => {
    const node = window.testSounds[window.testSounds.length - 1].node;
    const buffer = node.buffer;
    const binary = atob(base64);
    const data = new DataView(Uint8Array.from(binary, (c) => c.charCodeAt(0)).buffer);
    const frames = (data.byteLength - 44) / 4;
    let error = 0;
    for (let channel = 0; channel < buffer.numberOfChannels; channel++) {
      const samples = buffer.getChannelData(channel);
      for (let i = 0; i < frames; i++) {
        error = Math.max(error, Math.abs(samples[i] - data.getInt16(44 + 4 * i + 2 * channel, true) / 32768));
      }
    }
    return { rate: node.context.sampleRate, bufferRate: buffer.sampleRate,
      channels: buffer.numberOfChannels, length: buffer.length, frames,
      train: error < 1 / 16384 };
  }, wavBase64);
}

function wavOf(name, output) {
  return native(name).wavs.get(output);
}

describe(`the page in ${engine.name}`, () => {
  test("lists the example and a file across slices, chosen, as rudidi --list does", {
    timeout: TEST_MS }, async () => {
    const page = await openPage(1280, 800);
    await choose(page, ["KRX.DAT", "SLICES.DAT"]);
    await checkTable(page, 0, "KRX.DAT");
    await checkTable(page, 1, "SLICES.DAT");
    // The headings, and the legend's terms, are rudidi --list's.
    const headings = await page.evaluate(() => [Array.from(document.querySelectorAll("th"))
      .slice(0, 7).map((cell) => cell.textContent), Array.from(document.querySelectorAll(
      "#legend dt")).map((term) => term.textContent)]);
    assert.deepEqual(headings, [native("KRX.DAT").heading, native("KRX.DAT").heading]);
    await page.evaluate(() => scrollTo(0, 0));
    await shot(page, "1280x800");
  });

  test("lists files dropped on the page, every end word among them", { timeout: TEST_MS },
    async () => {
      const page = await openPage(1280, 800);
      await dropFiles(page, [["KRX.DAT", path.join(inputs, "KRX.DAT")],
        ["ENDS.DAT", path.join(inputs, "ENDS.DAT")]]);
      await filesDone(page, 2);
      await checkTable(page, 0, "KRX.DAT");
      await checkTable(page, 1, "ENDS.DAT");
      const ends = native("ENDS.DAT").rows;
      for (const [word, slots] of [["zero"], ["range"], ["limit", "511"], ["all", "511"]]) {
        assert.ok(ends.some((row) => row[2] === word && (!slots || row[1] === slots)),
          `ENDS.DAT has no "${word}" row${slots ? " at 511 slots" : ""}`);
      }
      // The legend says what each end word stands for: the bound of its
      // rule.
      const legend = await page.evaluate(() => {
        const meaning = Array.from(document.querySelectorAll("#legend dt")).find((term) =>
          term.textContent === "end").nextElementSibling;
        const said = {};
        let word = null;
        for (const node of meaning.childNodes) {
          if (node.nodeName === "B") {
            word = node.textContent;
            said[word] = "";
          } else if (word !== null) {
            said[word] += node.textContent;
          }
        }
        return said;
      });
      assert.deepEqual(Object.keys(legend).sort(), ["all", "limit", "range", "zero"]);
      assert.match(legend.zero, /\b0\b/);
      assert.match(legend.range, /\b1048576\b/);
      assert.match(legend.all, /\b511\b/);
      assert.match(legend.limit, /\b61440\b/);
    });

  test("the records at each slice's end, a cut record after a long one, and one over a whole one",
    { timeout: TEST_MS }, async () => {
      const page = await openPage(1280, 800);
      await choose(page, ["SLICES.DAT", "STALE.DAT"]);
      await checkTable(page, 0, "SLICES.DAT");
      await checkTable(page, 1, "STALE.DAT");
      const rows = new Map(native("SLICES.DAT").rows.map((row) => [row[0], row]));
      for (const number of ["512", "1024", "1299"]) {
        assert.equal(rows.get(number)[1], "511", `record ${number} uses every slot`);
      }
      await checkDownloads(page, "SLICES.DAT", ["511", "512", "513", "1024", "1025", "1299", "1300"]
        .map((number) => `SLICES.DAT${number}.wav`));
    });

  test("each download link gives rudidi's WAV under its name", { timeout: TEST_MS }, async () => {
    const page = await openPage(1280, 800);
    await choose(page, ["KRX.DAT", "CUT.DAT"]);
    await checkDownloads(page, "KRX.DAT");
    await checkDownloads(page, "CUT.DAT");
    // By the keyboard: the link focused, then Enter.
    await page.evaluate(() => document.querySelector('a[download="KRX.DAT01.wav"]').focus());
    const file = await page.download(() => page.press("Enter"));
    assert.equal(file.name, "KRX.DAT01.wav");
    assert.ok(file.bytes.equals(wavOf("KRX.DAT", "KRX.DAT01.wav")));
  });

  test("Save all gives rudidi's WAVs in a zip dated when it was saved, and keeps the focus", {
    timeout: TEST_MS }, async () => {
    const page = await openPage(1280, 800);
    await choose(page, ["KRX.DAT", "SLICES.DAT"]);
    const started = Date.now();
    await checkSaveAll(page, "KRX.DAT", started);
    await checkSaveAll(page, "SLICES.DAT", started);
    // By the keyboard: the focus stays on the button.
    await page.evaluate(() => document.querySelector("[data-test-target]").focus());
    const zip = await page.download(() => page.press("Enter"));
    assert.equal(zip.name, "SLICES.DAT.zip");
    await waitFor(page, () => !document.querySelector("[data-test-target]")
      .hasAttribute("aria-disabled"), "Save all to be ready again");
    assert.equal(await page.evaluate(() => document.activeElement.textContent),
      "Save all (SLICES.DAT.zip)", "the focus after Save all by the keyboard");
  });

  test("from file://: the table, a download and Save all", { timeout: TEST_MS }, async () => {
    const page = await openPage(1280, 800, true);
    await choose(page, ["KRX.DAT"]);
    await checkTable(page, 0, "KRX.DAT");
    await checkDownloads(page, "KRX.DAT", ["KRX.DAT04.wav"]);
    await checkSaveAll(page, "KRX.DAT", Date.now());
  });

  test("decodeAudioData gives each WAV's sound at 48000 Hz", { timeout: TEST_MS }, async () => {
    const page = await openPage(1280, 800);
    for (const [output, bytes] of native("KRX.DAT").wavs) {
      const decoded = await page.evaluate(async (base64) => {
        const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const samples = new DataView(data.buffer.slice(0));
        const context = new OfflineAudioContext(2, 48000, 48000);
        const sound = await context.decodeAudioData(data.buffer);
        const left = sound.getChannelData(0);
        const right = sound.getChannelData(1);
        let same = true;
        let error = 0;
        for (let i = 0; i < left.length; i++) {
          same = same && left[i] === right[i];
          error = Math.max(error, Math.abs(left[i] - samples.getInt16(44 + 4 * i, true) / 32768));
        }
        return { rate: sound.sampleRate, channels: sound.numberOfChannels, length: sound.length,
          same, samples: error < 1 / 16384 };
      }, bytes.toString("base64"));
      assert.deepEqual(decoded, { rate: 48000, channels: 2, length: bytes.readUInt32LE(40) / 4,
        same: true, samples: true }, output);
    }
  });

  test("Play: what is heard, one sound at a time, the button following the sound", {
    timeout: TEST_MS }, async () => {
    const page = await openPage(1280, 800);
    await choose(page, ["KRX.DAT", "ENDS.DAT"]);
    const first = "record 1 of KRX.DAT";
    assert.deepEqual(await playState(page, first), idle(first));
    const heard = await playHeard(page, first);
    if (heard !== true) {
      assert.ok(!sound.stop, `with a sound server, the page says: ${heard}`);
      return;
    }
    const wav = wavOf("KRX.DAT", "KRX.DAT01.wav");
    const sounded = await lastSound(page, wav.toString("base64"));
    assert.deepEqual(sounded, { rate: 48000, bufferRate: 48000, channels: 2,
      length: wav.readUInt32LE(40) / 4, frames: wav.readUInt32LE(40) / 4, train: true });
    // Both channels reach the output, the mark at 0x6000 of 0x8000 on each.
    await waitFor(page, () => window.testEar.left > 0.7, "the mark to be heard");
    const ear = await page.evaluate(() => window.testEar);
    assert.ok(ear.right > 0.7 && ear.apart < 1 / 16384, `heard: left ${ear.left}, right ` +
      `${ear.right}, the two ${ear.apart} apart`);
    // It plays to its end, and the button goes back.
    await until(() => page.evaluate(() => window.testSounds[window.testSounds.length - 1].ended), WAIT_MS, "the end");
    await until(async () => isDeepStrictEqual(await playState(page, first), idle(first)), WAIT_MS,
      "the button after the end");

    // A double-click starts at most one sound, and the button says what
    // plays. From here on each sound is held until it is stopped.
    await page.evaluate(() => {
      window.testHold = true;
    });
    const long = "record 5 of ENDS.DAT";
    const selector = await mark(page, buttonNamed, `Play ${long}`);
    await page.click(selector);
    await page.click(selector);
    await sleep(1500);
    const playing = await soundsPlaying(page);
    assert.ok(playing <= 1, `${playing} sounds at once after a double-click`);
    assert.deepEqual(await playState(page, long), playing === 1 ? busy(long) : idle(long));
    // Play on one record, then at once on another: only the other plays.
    const other = "record 6 of ENDS.DAT";
    const third = "record 9 of ENDS.DAT";
    if (playing === 1) {
      await clickPlay(page, long);
    }
    await clickPlay(page, other);
    await clickPlay(page, third);
    await until(() => page.evaluate(() => window.testSounds.length >= 1 &&
      !window.testSounds[window.testSounds.length - 1].stopped), WAIT_MS, "the last to play");
    await sleep(300);
    assert.equal(await soundsPlaying(page), 1, "sounds at once");
    assert.deepEqual(await playState(page, other), idle(other));
    assert.deepEqual(await playState(page, third), busy(third));
    await clickPlay(page, third);
    assert.equal(await soundsPlaying(page), 0);
    assert.deepEqual(await playState(page, third), idle(third));
  });

  test("with no sound output, Play says so in words and goes back to Play", { timeout: TEST_MS },
    async () => {
      const page = await openPage(1280, 800);
      await choose(page, ["KRX.DAT"]);
      // A context that never starts, as on a machine with no sound device.
      await page.evaluate(() => {
        const Base = window.BaseAudioContext || window.AudioContext;
        Object.defineProperty(Base.prototype, "state", { get: () => "suspended" });
        AudioContext.prototype.resume = () => new Promise(() => {});
      });
      const label = "record 4 of KRX.DAT";
      await clickPlay(page, label);
      assert.deepEqual(await playState(page, label), busy(label));
      await until(async () => /no sound output/.test(await fileSaid(page, "KRX.DAT")), WAIT_MS,
        "the words");
      // Said once, in the file's own line, beside its table.
      assert.equal(await fileSaid(page, "KRX.DAT"), "This browser has no sound output here: " +
        "record 4 of KRX.DAT cannot be played. Its WAV can still be saved.");
      assert.doesNotMatch(await pageSaid(page), /sound/);
      assert.deepEqual(await playState(page, label), idle(label));
      assert.equal(await page.evaluate(() => window.testSounds.length), 0);
    });

  // Record 1 of each file, the first file's first: the second's is its own.
  test("a record of the second file plays and pictures its own length", { timeout: TEST_MS },
    async () => {
      const page = await openPage(1280, 800);
      await choose(page, ["KRX.DAT", "SLICES.DAT"]);
      for (const name of ["KRX.DAT", "SLICES.DAT"]) {
        const row = native(name).rows.find((cells) => cells[0] === "1");
        const selector = await mark(page, buttonNamed, `Picture of record 1 of ${name}`);
        await page.click(selector);
        const caption = await waitFor(page, () => {
          const text = document.getElementById("picture-caption").textContent;
          return /ms/.test(text) && text;
        }, "the caption");
        const ms = (Number(row[4]) * 1000).toFixed(3);
        assert.ok(caption.startsWith(`Record 1: ${row[1]} slots, ${ms} ms;`), `${name}: ${caption}`);
        await page.press("Escape");
        await waitFor(page, () => !document.getElementById("picture").open, "the picture to close");
        const heard = await playHeard(page, `record 1 of ${name}`);
        if (heard !== true) {
          assert.ok(!sound.stop, `with a sound server, the page says: ${heard}`);
          continue;
        }
        const length = await page.evaluate(() =>
          window.testSounds[window.testSounds.length - 1].node.buffer.length);
        assert.equal(length, Number(row[3]) / 4, `the frames of record 1 of ${name}`);
        await until(() => page.evaluate(() =>
          window.testSounds[window.testSounds.length - 1].ended), WAIT_MS, "the end");
      }
    });

  test("Play in one file stops the sound of another, and each can be stopped", {
    timeout: TEST_MS }, async () => {
    const page = await openPage(1280, 800);
    await choose(page, ["KRX.DAT", "ENDS.DAT"]);
    await page.evaluate(() => {
      window.testHold = true;
    });
    const heard = await playHeard(page, "record 1 of KRX.DAT");
    if (heard !== true) {
      assert.ok(!sound.stop, `with a sound server, the page says: ${heard}`);
      return;
    }
    // The row at the same place in the other file, another row of the
    // first, and back: each Play leaves its sound alone playing.
    const order = ["record 1 of KRX.DAT", "record 1 of ENDS.DAT", "record 4 of KRX.DAT",
      "record 2 of ENDS.DAT"];
    for (let i = 1; i < order.length; i++) {
      const before = await page.evaluate(() => window.testSounds.length);
      await clickPlay(page, order[i]);
      await waitFor(page, (n) => window.testSounds.length > n, `${order[i]} to sound`, before);
      assert.equal(await soundsPlaying(page), 1, `sounds at once after Play of ${order[i]}`);
      for (const label of order.slice(0, i + 1)) {
        assert.deepEqual(await playState(page, label), label === order[i] ? busy(label)
          : idle(label), `after Play of ${order[i]}`);
      }
    }
    await clickPlay(page, order[order.length - 1]);
    assert.equal(await soundsPlaying(page), 0, "a sound after its Stop");
    assert.deepEqual(await playState(page, order[order.length - 1]), idle(order[order.length - 1]));
  });

  for (const [width, height] of [[390, 844], [1280, 800]]) {
    test(`the picture at ${width} px: a wave, labels apart, ticks said, closed by Escape`, {
      timeout: TEST_MS }, async () => {
      const page = await openPage(width, height);
      await choose(page, ["KRX.DAT"]);
      const selector = await mark(page, buttonNamed, "Picture of record 4 of KRX.DAT");
      await page.click(selector);
      await waitFor(page, () => /tick/.test(document.getElementById("picture-caption").textContent),
        "the picture");
      const drawn = await page.evaluate(() => {
        const canvas = document.getElementById("picture-canvas");
        const context = canvas.getContext("2d");
        const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
        const wave = getComputedStyle(canvas).getPropertyValue("--wave").trim();
        context.fillStyle = wave;
        const probe = context.fillStyle;
        const [r, g, b] = [1, 3, 5].map((at) => parseInt(probe.slice(at, at + 2), 16));
        let inked = 0;
        for (let i = 0; i < pixels.length; i += 4) {
          inked += Math.abs(pixels[i] - r) + Math.abs(pixels[i + 1] - g) + Math.abs(pixels[i + 2] - b) < 40;
        }
        const labels = Array.from(document.querySelectorAll("#picture-axis span")).map((span) => {
          const box = span.getBoundingClientRect();
          return [box.left, box.right, span.textContent];
        });
        const frame = document.getElementById("picture").getBoundingClientRect();
        return { inked, labels, height: canvas.getBoundingClientRect().height,
          inside: labels.every(([left, right]) => left >= frame.left && right <= frame.right),
          role: canvas.getAttribute("role"), name: canvas.getAttribute("aria-label"),
          caption: document.getElementById("picture-caption").textContent };
      });
      await shot(page, `picture-${width}`);
      assert.ok(drawn.inked > 100, `the wave is drawn (${drawn.inked} pixels)`);
      assert.ok(drawn.labels.length >= 3, `${drawn.labels.length} time labels`);
      for (let i = 1; i < drawn.labels.length; i++) {
        assert.ok(drawn.labels[i][0] >= drawn.labels[i - 1][1] + 4,
          `"${drawn.labels[i - 1][2]}" and "${drawn.labels[i][2]}" touch`);
      }
      assert.ok(drawn.inside, "the labels stay in the picture");
      assert.ok(drawn.height >= 100, `the picture is ${drawn.height} px tall`);
      const step = /a grey tick every (\d+) ms\.$/.exec(drawn.caption);
      assert.ok(step, drawn.caption);
      assert.equal(drawn.labels[1][2], `${step[1]} ms`, "the caption's ticks are the labels'");
      assert.equal(drawn.role, "img");
      assert.ok(drawn.name.startsWith("The square wave of record 4 of KRX.DAT: Record 4:"),
        drawn.name);
      await page.press("Escape");
      assert.equal(await page.evaluate(() => document.getElementById("picture").open), false);
    });
  }

  test("names with markup, a right-to-left override and 255 bytes are shown as text, and saved " +
    "as the page says", { timeout: TEST_MS }, async () => {
    const markup = "<img src=x onerror=alert(1)>.DAT";
    const override = "café-\u202eTAD.wav\u202c-x.DAT";
    const long = "n".repeat(251) + ".DAT";
    const spaces = "   ";
    // Every character that one browser or another changes in a saved name.
    const changed = "a\"b%c*d:e<f>g?h\\i|j~k.DAT";
    const files = copies("KRX.DAT", [markup, override, long, spaces, changed]);
    for (const [width, height] of [[1280, 800], [390, 844]]) {
      const page = await openPage(width, height);
      await page.setFiles("input[type=file]", files);
      await filesDone(page, files.length);
      const shown = await page.evaluate(() => Array.from(document.querySelectorAll("section.file h2"))
        .map((heading) => {
          const name = heading.querySelector("bdi") || heading;
          return { text: heading.textContent, isolated: getComputedStyle(name).unicodeBidi };
        }));
      assert.deepEqual(shown.map((entry) => entry.text), [markup, "café-[U+202E]TAD.wav[U+202C]-x.DAT",
        long, spaces, changed]);
      for (const entry of shown) {
        assert.ok(/isolate/.test(entry.isolated), `${entry.text} is not isolated`);
      }
      assert.equal(await page.evaluate(() => document.querySelectorAll("main img").length), 0);
      await checkWidth(page, width);
      if (width === 390) {
        await page.evaluate(() => scrollTo(0, 0));
        await shot(page, "names-390");
        await pageDone();
        pageDone = null;
        continue;
      }
      // Each name saved as it is, or as the page says it is saved.
      for (const name of [markup, override, long, spaces, changed]) {
        const output = `${name}01.wav`;
        const said = await page.evaluate((wanted) => {
          const link = Array.from(document.querySelectorAll("a[download]")).find((a) =>
            a.textContent === wanted);
          const note = link.parentElement.querySelector(".saved-as");
          link.setAttribute("data-test-target", "1");
          link.scrollIntoView({ block: "center" });
          return note ? note.textContent.replace(/^saved as /, "") : wanted;
        }, output.replace(/[\u202a-\u202e]/g, (c) => `[U+${c.charCodeAt(0).toString(16).toUpperCase()}]`));
        await page.evaluate(String(stillFrame));
        const file = await page.download(() => page.click("[data-test-target]"));
        await page.evaluate(() => document.querySelector("[data-test-target]").removeAttribute("data-test-target"));
        assert.equal(file.name, said, `${JSON.stringify(output)} was saved as ${JSON.stringify(file.name)}`);
        assert.ok(Buffer.byteLength(file.name) <= 255);
        assert.ok(file.bytes.equals(wavOf("KRX.DAT", "KRX.DAT01.wav")));
      }
      await pageDone();
      pageDone = null;
    }
  });

  test("at 390 px each card's figures are labelled with their column's heading, and no element " +
    "is wider than its box", { timeout: TEST_MS }, async () => {
    const page = await openPage(390, 844);
    await choose(page, ["KRX.DAT", "ENDS.DAT"]);
    await checkTable(page, 0, "KRX.DAT");
    await checkWidth(page, 390);
    // The cards that come into view are built only then.
    await page.evaluate(String(stillFrame));
    const labels = await page.evaluate(() => {
      const table = document.querySelector("section.file table");
      // The columns' cells: those after them hold the record's buttons alone.
      const headings = Array.from(table.querySelectorAll("th")).slice(0, 7)
        .map((cell) => cell.textContent);
      // Firefox gives the label's computed value, attr(data-label), not
      // the text it stands for.
      const label = (cell) => getComputedStyle(cell, "::before").content
        .replace(/^attr\(([\w-]+)\)$/, (whole, name) => `"${cell.getAttribute(name)}"`)
        .replace(/^"|"$/g, "");
      return { headings, cards: Array.from(table.querySelectorAll("tbody tr")).map((row) =>
        Array.from(row.cells).slice(0, 7).map(label)) };
    });
    assert.ok(labels.cards.length > 0, "no card");
    for (const card of labels.cards) {
      assert.deepEqual(card, labels.headings, "a card's labels");
    }
    // The cards of the first file, from its heading.
    await page.evaluate(() => document.querySelector("section.file").scrollIntoView());
    await shot(page, "390x844");
  });

  test("a file of 2^31 - 1 bytes is read, not refused, its 7-digit records in their cells", {
    timeout: TEST_MS * 2 }, async () => {
    for (const width of [1280, 390]) {
      const page = await openPage(width, 800);
      await choose(page, ["BIG.DAT"]);
      await checkTable(page, 0, "BIG.DAT");
      await checkWidth(page, width);
      if (width === 1280) {
        await checkDownloads(page, "BIG.DAT");
      }
      await pageDone();
      pageDone = null;
    }
  });

  test("a listing of one file while another's WAVs are zipped gives rudidi's rows and bytes", {
    timeout: TEST_MS }, async () => {
    const page = await openPage(1280, 800);
    await choose(page, ["SLICES.DAT"]);
    const selector = await mark(page, (label) => Array.from(document.querySelectorAll("button"))
      .find((button) => button.textContent === label), "Save all (SLICES.DAT.zip)");
    const started = Date.now();
    const zip = await page.download(async () => {
      await page.click(selector);
      await dropFiles(page, [["ENDS.DAT", path.join(inputs, "ENDS.DAT")],
        ["RANDOM1.DAT", path.join(inputs, "RANDOM1.DAT")]]);
    });
    await filesDone(page, 3);
    await checkTable(page, 1, "ENDS.DAT");
    await checkTable(page, 2, "RANDOM1.DAT");
    const expected = native("SLICES.DAT");
    const entries = zipEntries(zip.bytes);
    assert.equal(entries.length, expected.wavs.size);
    for (const entry of entries) {
      assert.ok(entry.bytes.equals(expected.wavs.get(entry.name)), `${entry.name} differs`);
      assert.ok(entry.time.getTime() >= started - 2000);
    }
  });

  test("the Tab key reaches the file input, Save all, the go-to field, the link past the table, " +
    "the table in one stop and what follows, in order",
    { timeout: TEST_MS }, async () => {
      const page = await openPage(1280, 800);
      await choose(page, ["KRX.DAT"]);
      await page.evaluate(() => {
        document.activeElement.blur();
        scrollTo(0, 0);
      });
      // The table is one stop, its first record's first cell, and the link
      // past it comes before it.
      const expected = ["input", "button Try the example", "button Save all (KRX.DAT.zip)",
        "button Remove KRX.DAT", "input Go to record of KRX.DAT",
        "button Go to the record of KRX.DAT", "link Skip past the table of KRX.DAT",
        "gridcell 1", "link README"];
      const reached = [];
      const rings = [];
      for (let i = 0; i < expected.length; i++) {
        await pressTab(page);
        const [name, ring] = await page.evaluate(() => {
          const node = document.activeElement;
          const kind = node.tagName === "INPUT" ? "input" : node.tagName === "A" ? "link"
            : node.tagName === "BUTTON" ? "button" : node.getAttribute("role") || node.tagName;
          const label = node.tagName === "A" ? node.getAttribute("download") || node.textContent
            : node.getAttribute("aria-label") || node.textContent;
          const style = getComputedStyle(node);
          return [node.type === "file" ? kind : `${kind} ${label}`,
            [style.outlineStyle, style.outlineColor, style.outlineWidth]];
        });
        reached.push(name);
        rings.push(ring);
      }
      assert.deepEqual(reached, expected);
      // The ring is drawn, 3:1 at least against the page.
      const contrast = await page.evaluate((colours) => {
        const channel = (value) => {
          const c = value / 255;
          return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        };
        const luminance = (colour) => {
          const [r, g, b] = colour.match(/[\d.]+/g).map(Number);
          return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
        };
        const page = luminance(getComputedStyle(document.body).backgroundColor);
        return colours.map(([style, colour]) => {
          const ring = luminance(colour);
          return style === "none" ? 0 : (Math.max(ring, page) + 0.05) / (Math.min(ring, page) + 0.05);
        });
      }, rings.slice(1));
      for (let i = 0; i < contrast.length; i++) {
        assert.ok(contrast[i] >= 3, `the focus ring of ${reached[i + 1]}: ${contrast[i].toFixed(2)}:1`);
      }
    });

  for (const local of [false, true]) {
    test(`the security policy ${local ? "from file://" : "from the server"}: its exact words, ` +
      "an inline script and an outside request stopped", { timeout: TEST_MS }, async () => {
      const before = elsewhere.requests.length;
      const page = await openPage(1280, 800, local);
      const policy = await page.evaluate(() =>
        document.querySelector('meta[http-equiv="Content-Security-Policy"]').content);
      assert.equal(policy, CSP);
      const violations = await page.evaluate(async (outside) => {
        const seen = [];
        document.addEventListener("securitypolicyviolation", (event) => {
          seen.push(event.effectiveDirective);
        });
        const script = document.createElement("script");
        script.textContent = "window.testInline = 1;";
        document.body.appendChild(script);
        const image = document.createElement("img");
        image.src = outside + "outside.png";
        document.body.appendChild(image);
        for (let i = 0; i < 50 && seen.length < 2; i++) {
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        return { seen: seen.sort(), ran: window.testInline === 1 };
      }, elsewhere.address);
      assert.equal(violations.ran, false, "the inline script ran");
      assert.deepEqual(violations.seen.map((directive) => directive.replace(/-elem$/, "")),
        ["img-src", "script-src"]);
      await sleep(300);
      assert.equal(elsewhere.requests.length, before, "a request reached another origin");
    });
  }

  test("the server is asked for the page's own files alone", { timeout: TEST_MS }, async () => {
    site.requests.length = 0;
    const page = await openPage(1280, 800);
    await choose(page, ["KRX.DAT"]);
    await sleep(500);
    assert.ok(site.requests.length > 0, "the page was not asked for");
    for (const name of site.requests) {
      assert.ok(name.startsWith(SITE_FOLDER) && PAGE_FILES.includes(name.slice(SITE_FOLDER.length)),
        `the page asked for /${name}`);
    }
  });

  test("a read that fails while a file is listed is said in the page's words, not the engine's",
    { timeout: TEST_MS }, async () => {
    const page = await openPage(1280, 800);
    // The file's streams fail after their third chunk in all, with an
    // engine's words; the page reads on its own thread, where those streams
    // are (a worker's streams are its own).
    await page.evaluate(() => {
      RudidiSliceWorker.reader = (blob, slices) => new RudidiSliceReader(blob, slices);
      const stream = Blob.prototype.stream;
      let chunks = 0;
      Blob.prototype.stream = function () {
        const inner = stream.call(this).getReader();
        return new ReadableStream({
          async pull(controller) {
            if (++chunks > 3) {
              controller.error(new DOMException("Error in input stream", "NotReadableError"));
              return;
            }
            const read = await inner.read();
            if (read.done) {
              controller.close();
            } else {
              controller.enqueue(read.value);
            }
          },
        });
      };
    });
    await choose(page, ["SLICES.DAT"]);
    // Read to the end of one of the listing's slices (where depends on the
    // engine's chunks), then the read failed: that is said in the file's
    // head, where its table would be, and no row or control of it is left
    // to fail again.
    const said = await page.evaluate(() => {
      const section = document.querySelector("section.file");
      return { head: section.querySelector(".file-head").textContent,
        status: section.querySelector(".file-status").textContent,
        page: document.getElementById("status").textContent,
        controls: section.querySelectorAll("table, a.download, button.play, button.save-all")
          .length };
    });
    const stopped = /^SLICES\.DAT was read to record ([\d,]+) of 1,300, then it could no longer be read: it was moved, deleted or changed after it was chosen\. Its records are not listed\.$/
      .exec(said.status);
    assert.ok(stopped && ["64", "576", "1,088"].includes(stopped[1]), said.status);
    assert.ok(said.head.includes(said.status), "the words are not in the file's head");
    assert.equal(said.controls, 0, "rows or controls of a file that could not be read");
    for (const text of [said.head, said.page]) {
      assert.ok(!/input stream|NotReadable/.test(text), `the engine's words: ${text}`);
    }
    // Where a worker reads the file, the same: the file it is handed is cut
    // short in the listing's second slice, as a file changed after it was
    // chosen.
    await pageDone();
    const inWorker = await openPage(1280, 800);
    if (!await inWorker.evaluate(() => RudidiSliceWorker.start())) {
      return;
    }
    await inWorker.evaluate(() => {
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function (message, ...rest) {
        return post.call(this, message && message.blob ? { ...message,
          blob: message.blob.slice(0, 700000) } : message, ...rest);
      };
    });
    await choose(inWorker, ["SLICES.DAT"]);
    assert.equal(await fileSaid(inWorker, "SLICES.DAT"), "SLICES.DAT was read to record 64 of " +
      "1,300, then it could no longer be read: it was moved, deleted or changed after it was " +
      "chosen. Its records are not listed.");
  });

  test("a file of 2 GiB, an empty one, those with no record and none in use are said in their " +
    "own sections, counts grouped", { timeout: TEST_MS }, async () => {
    const folder = path.join(args.scratch, "unlisted");
    fs.mkdirSync(folder, { recursive: true });
    const made = { "EMPTY.DAT": 0, "ONE.DAT": 1, "SHORT.DAT": 1023 };
    for (const [name, size] of Object.entries(made)) {
      fs.writeFileSync(path.join(folder, name), Buffer.alloc(size, 1));
    }
    const large = path.join(folder, "TWO.DAT");
    fs.writeFileSync(large, "");
    fs.truncateSync(large, 2 ** 31);
    try {
      const page = await openPage(1280, 800);
      await page.setFiles("input[type=file]", [...Object.keys(made).map((name) =>
        path.join(folder, name)), path.join(inputs, "HEADER.DAT"), path.join(inputs, "NONE.DAT"),
      large]);
      await filesDone(page, 6);
      const sections = await page.evaluate(() => Array.from(document.querySelectorAll(
        "section.file")).map((section) => ({
        summary: section.querySelector(".summary").textContent,
        said: section.querySelector(".file-status").textContent,
        text: section.textContent,
        table: section.querySelector("table") !== null,
        save: section.querySelector("button.save-all") !== null })));
      const expected = [
        ["0 bytes", "EMPTY.DAT is empty: 0 bytes, no records."],
        ["1 byte; 0 of 0 records in use", "ONE.DAT holds no record: 1 byte, a header at most."],
        ["1,023 bytes; 0 of 0 records in use",
          "SHORT.DAT holds no record: 1,023 bytes, a header at most."],
        [`1,024 bytes; ${native("HEADER.DAT").total}`,
          "HEADER.DAT holds no record: 1,024 bytes, a header at most."],
        [`82,944 bytes; ${native("NONE.DAT").total}`,
          "No record of NONE.DAT is in use: there is nothing to save."],
        ["2,147,483,648 bytes", "TWO.DAT is 2,147,483,648 bytes, 2 GiB or more: too large to " +
          "read, as the command line refuses it. A record file must be smaller than 2 GiB."]];
      expected.forEach(([summary, said], i) => {
        assert.deepEqual([sections[i].summary, sections[i].said], [summary, said],
          `section ${i + 1}`);
        assert.deepEqual([sections[i].table, sections[i].save], [false, false],
          `section ${i + 1}: a table or Save all`);
        assert.ok(!/does not end at the end of a record/.test(sections[i].text),
          `section ${i + 1} holds no record, yet is said to end in one`);
      });
      assert.equal(await pageSaid(page), "6 files read: EMPTY.DAT, empty; ONE.DAT, no record; " +
        "SHORT.DAT, no record; HEADER.DAT, no record; NONE.DAT, 0 of 40 records in use; TWO.DAT, " +
        "2 GiB or more, not read.");
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  test("a file that is gone or a folder is said in words, beside it, naming the record asked for", {
    timeout: TEST_MS }, async () => {
    const [gone] = copies("KRX.DAT", ["GONE.DAT"]);
    const page = await openPage(1280, 800);
    await page.setFiles("input[type=file]", [gone]);
    await filesDone(page, 1);
    fs.rmSync(gone);
    const status = () => fileSaid(page, "GONE.DAT");
    const words = "GONE.DAT can no longer be read: it was moved, deleted or changed after it " +
      "was chosen. ";
    let selector = await mark(page, linkNamed, "GONE.DAT04.wav");
    await page.click(selector);
    await until(async () => (await status()).startsWith("GONE.DAT can"), WAIT_MS, "the words");
    assert.equal(await status(), words + "The WAV of record 4 was not made.");
    await clickPlay(page, "record 4 of GONE.DAT");
    await until(async () => /played/.test(await status()), WAIT_MS, "the words");
    assert.equal(await status(), words + "Record 4 was not played.");
    assert.deepEqual(await playState(page, "record 4 of GONE.DAT"), idle("record 4 of GONE.DAT"));
    selector = await mark(page, buttonNamed, "Picture of record 3 of GONE.DAT");
    await page.click(selector);
    await waitFor(page, () => /drawn/.test(document.getElementById("picture-caption").textContent),
      "the words");
    assert.equal(await page.evaluate(() => document.getElementById("picture-caption").textContent),
      words + "The picture of record 3 was not drawn.");
    await page.press("Escape");
    selector = await mark(page, (label) => Array.from(document.querySelectorAll("button"))
      .find((button) => button.textContent === label), "Save all (GONE.DAT.zip)");
    await page.click(selector);
    await until(async () => /saved/.test(await status()), WAIT_MS, "the words");
    assert.equal(await status(), words + "GONE.DAT.zip was not saved.");
    // A folder, dropped as a file manager drops one.
    await page.evaluate(() => {
      const drop = new Event("drop", { bubbles: true, cancelable: true });
      const folder = new File([new Uint8Array(4096)], "records");
      Object.defineProperty(drop, "dataTransfer", { value: { files: [folder], items: [
        { webkitGetAsEntry: () => ({ isDirectory: true, isFile: false, name: "records" }) }] } });
      document.getElementById("drop").dispatchEvent(drop);
    });
    await filesDone(page, 2);
    assert.equal(await fileSaid(page, "records"),
      "records is a folder, not a record file: choose or drop the record files in it.");
    assert.doesNotMatch(await pageSaid(page), /can no longer|saved/, "said twice");
    // A file gone after it was chosen and before it was read: Chromium then
    // gives its size as 0, and a read of it fails; it is not an empty file.
    await page.evaluate(() => {
      const size = Object.getOwnPropertyDescriptor(Blob.prototype, "size").get;
      const slice = Blob.prototype.slice;
      const gone = (blob) => blob.name === "LATE.DAT" || blob.testGone;
      Object.defineProperty(Blob.prototype, "size", { configurable: true,
        get() {
          return gone(this) ? 0 : size.call(this);
        } });
      Blob.prototype.slice = function (...range) {
        const part = slice.apply(this, range);
        if (gone(this)) {
          part.testGone = true;
          part.arrayBuffer = () => Promise.reject(new DOMException("A requested file or " +
            "directory could not be found", "NotFoundError"));
        }
        return part;
      };
    });
    const [late] = copies("KRX.DAT", ["LATE.DAT"]);
    await page.setFiles("input[type=file]", [late]);
    await filesDone(page, 3);
    assert.equal(await fileSaid(page, "LATE.DAT"), "LATE.DAT can no longer be read: it was " +
      "moved, deleted or changed after it was chosen. Its records were not listed.");
  });

  test("in the dark colour scheme axe finds no violation, contrast included", { timeout: TEST_MS },
    async (t) => {
      const page = await openPage(1280, 800);
      if (!page.darkScheme) {
        t.skip(`${engine.name}'s driver cannot ask for the dark scheme`);
        return;
      }
      try {
        await page.darkScheme();
      } catch (error) {
        t.skip(`${engine.name}'s driver cannot ask for the dark scheme: ${error.message}`);
        return;
      }
      await choose(page, ["KRX.DAT", "ENDS.DAT"]);
      assert.ok(await page.evaluate(() => matchMedia("(prefers-color-scheme: dark)").matches));
      await page.evaluate(`() => { ${fs.readFileSync(args.axe, "utf8")}\n }`);
      const violations = await page.evaluate(async () => {
        const result = await window.axe.run(document, { resultTypes: ["violations"] });
        return result.violations.map((violation) => `${violation.id}: ` +
          violation.nodes.map((node) => node.target.join(" ")).join(", "));
      });
      await page.evaluate(() => scrollTo(0, 0));
      await shot(page, "dark-1280x800");
      assert.deepEqual(violations, []);
    });

  test("axe finds no violation at 390 and 1280 px, with a file loaded and while a record plays",
    { timeout: TEST_MS }, async () => {
      const axe = fs.readFileSync(args.axe, "utf8");
      for (const [width, height] of [[1280, 800], [390, 844]]) {
        const page = await openPage(width, height);
        await choose(page, ["KRX.DAT", "ENDS.DAT"]);
        await page.evaluate(`() => { ${axe}\n }`);
        const audit = () => page.evaluate(async () => {
          const result = await window.axe.run(document, { resultTypes: ["violations"] });
          return result.violations.map((violation) => `${violation.id}: ` +
            violation.nodes.map((node) => node.target.join(" ")).join(", "));
        });
        assert.deepEqual(await audit(), [], `at ${width} px with files loaded`);
        // Held while it plays.
        await page.evaluate(() => {
          window.testHold = true;
        });
        const heard = await playHeard(page, "record 5 of ENDS.DAT");
        assert.ok(heard === true || !sound.stop, `with a sound server, the page says: ${heard}`);
        assert.deepEqual(await audit(), [], `at ${width} px while a record plays`);
        // The rows' places, checked directly: axe checks only that they are
        // numbers.
        await checkTable(page, 0, "KRX.DAT");
        await checkTable(page, 1, "ENDS.DAT");
        await pageDone();
        pageDone = null;
      }
    });

  test("several thousand records: every row reached by scrolling at 1280 and 390 px, few built " +
    "at once", { timeout: TEST_MS * 3 }, async () => {
    for (const [width, height] of [[1280, 800], [390, 844]]) {
      const page = await openPage(width, height);
      await choose(page, ["MANY.DAT"]);
      const built = await page.evaluate(() => document.querySelectorAll("tbody tr").length);
      assert.ok(built > 0 && built <= 200, `${built} rows in the document at once`);
      await checkTable(page, 0, "MANY.DAT");
      await checkWidth(page, width);
      await pageDone();
      pageDone = null;
    }
  });

  // Types `text` into the field `selector` marks, and presses Enter.
  async function typeInto(page, selector, text) {
    // In WebKitGTK's frame a click can land beside the field when the page
    // has just scrolled under it, so the click is repeated until the field
    // has the focus.
    for (let tries = 1; ; tries++) {
      await page.click(selector);
      if (await page.evaluate((marked) => document.activeElement === document.querySelector(marked),
        selector)) {
        break;
      }
      assert.ok(tries < 5, `${tries} clicks on the field did not focus it`);
    }
    await page.evaluate(() => {
      document.activeElement.value = "";
    });
    for (const key of text) {
      await page.press(key);
    }
    await page.press("Enter");
  }

  test("the go-to field reaches a record, the next one in use, and says what it cannot; it " +
    "stays in view", { timeout: TEST_MS }, async () => {
    for (const [width, height] of [[1280, 800], [390, 844]]) {
      const page = await openPage(width, height);
      await choose(page, ["MANY.DAT"]);
      const field = await mark(page, () => document.querySelector("form.goto input"));
      // Where the focus is, whether it is in view (below the file's head,
      // which stays at the top, and within the table's box where the table
      // scrolls in one), and whether the go-to field is in view.
      const reached = () => page.evaluate(() => {
        const node = document.activeElement;
        const box = node.getBoundingClientRect();
        const wrap = node.closest(".table-wrap");
        const head = document.querySelector(".file-head").getBoundingClientRect();
        const scrolls = wrap && /auto|scroll/.test(getComputedStyle(wrap).overflowY);
        const top = scrolls ? wrap.getBoundingClientRect().top : Math.max(0, head.bottom);
        const bottom = scrolls ? wrap.getBoundingClientRect().bottom : innerHeight;
        const goTo = document.querySelector("form.goto input").getBoundingClientRect();
        return { link: node.getAttribute("download"), inView: box.top >= top && box.bottom <= bottom,
          note: document.querySelector(".goto-note").textContent,
          field: goTo.top >= 0 && goTo.bottom <= innerHeight };
      });
      for (const [asked, link, note] of [
        ["3501", "MANY.DAT3501.wav", ""],
        ["7", "MANY.DAT08.wav", "Record 7 is not in use: record 8 is the next that is."],
        ["3998", "MANY.DAT3998.wav", ""],
        [" 12 ", "MANY.DAT12.wav", ""],
        ["1", "MANY.DAT01.wav", ""]]) {
        await typeInto(page, field, asked);
        await until(async () => {
          const now = await reached();
          return now.link === link && now.inView;
        }, WAIT_MS, `record ${asked}`);
        assert.deepEqual(await reached(), { link, inView: true, note, field: true },
          `go to ${asked} at ${width} px`);
      }
      for (const [asked, said] of [["4001", "There is no record 4,001: the records are 1 to 4,000."],
        ["", "Type a record's number: the records are 1 to 4,000."],
        ["x1", "There is no record x1: the records are 1 to 4,000."]]) {
        await typeInto(page, field, asked);
        await waitFor(page, (words) => document.querySelector(".goto-note").textContent === words,
          `the words for "${asked}"`, said);
      }
      await pageDone();
      pageDone = null;
    }
  });

  test("the table is a grid: the arrows, Home, End and Page Up and Down move its one cell, past " +
    "rows never built, and Tab leaves it", { timeout: TEST_MS }, async () => {
    const page = await openPage(1280, 800);
    await choose(page, ["MANY.DAT"]);
    const rows = native("MANY.DAT").rows;
    // What has the focus: its row's record and its cell's column, and
    // whether it is in the table's view.
    const at = () => page.evaluate(() => {
      const node = document.activeElement;
      const row = node.closest("tbody tr");
      if (!row) {
        return { outside: node.textContent };
      }
      const box = node.getBoundingClientRect();
      const wrap = row.closest(".table-wrap").getBoundingClientRect();
      return { record: row.cells[0].textContent,
        column: Array.from(row.cells).indexOf(node.closest("td")),
        inView: box.top >= wrap.top && box.bottom <= wrap.bottom };
    });
    const press = async (key, wanted) => {
      await page.press(key);
      await until(async () => isDeepStrictEqual(await at(), wanted), WAIT_MS,
        `${key} to reach ${JSON.stringify(wanted)}`);
    };
    // The first record's cell clicked, and the table then scrolled far past
    // it, as by the wheel: the arrows go on from the cell that is active.
    await page.click(await mark(page, () => document.querySelector("tbody tr td")));
    assert.deepEqual(await at(), { record: rows[0][0], column: 0, inView: true });
    await page.evaluate(() => {
      const wrap = document.querySelector(".table-wrap");
      wrap.scrollTop = 50 * wrap.clientHeight;
    });
    await page.evaluate(String(stillFrame));
    for (let i = 1; i < 45; i++) {
      await press("ArrowDown", { record: rows[i][0], column: 0, inView: true });
    }
    for (let column = 1; column < 9; column++) {
      await press("ArrowRight", { record: rows[44][0], column, inView: true });
    }
    await press("ArrowRight", { record: rows[44][0], column: 8, inView: true });
    await press("Home", { record: rows[44][0], column: 0, inView: true });
    await press("End", { record: rows[44][0], column: 8, inView: true });
    await press("Control+End", { record: rows[rows.length - 1][0], column: 8, inView: true });
    await press("ArrowDown", { record: rows[rows.length - 1][0], column: 8, inView: true });
    await press("Control+Home", { record: rows[0][0], column: 0, inView: true });
    await press("ArrowUp", { record: rows[0][0], column: 0, inView: true });
    await page.press("PageDown");
    await until(async () => Number((await at()).record) > Number(rows[5][0]), WAIT_MS,
      "Page Down to go down a view");
    const paged = await at();
    assert.ok(paged.inView && paged.column === 0, JSON.stringify(paged));
    await press("PageUp", { record: rows[0][0], column: 0, inView: true });
    // The cell's own control: the link of the output's cell, by Enter.
    await press("End", { record: rows[0][0], column: 8, inView: true });
    await press("ArrowLeft", { record: rows[0][0], column: 7, inView: true });
    await press("ArrowLeft", { record: rows[0][0], column: 6, inView: true });
    const file = await page.download(() => page.press("Enter"));
    assert.equal(file.name, rows[0][6]);
    // Tab leaves the grid; Shift+Tab comes back to the cell it left.
    await page.press("Tab");
    await until(async () => (await at()).outside !== undefined, WAIT_MS, "Tab to leave the grid");
    await press("Shift+Tab", { record: rows[0][0], column: 6, inView: true });
  });

  test("Save all into the file picked says Saved once it is closed; Cancel and a failed write " +
    "remove it, or say it is left", { timeout: TEST_MS }, async (t) => {
    if (engine.name !== "chromium") {
      t.skip(`${engine.name} has no file picker (showSaveFilePicker)`);
      return;
    }
    const page = await openPage(1280, 800);
    await choose(page, ["SLICES.DAT", "MANY.DAT"]);
    const status = (name) => fileSaid(page, name);
    // The files of the origin's private file system, by name and size.
    const picked = () => page.evaluate(async () => {
      const found = {};
      for await (const [name, handle] of (await navigator.storage.getDirectory()).entries()) {
        found[name] = (await handle.getFile()).size;
      }
      return found;
    });
    // The picker gives a file of the origin's private file system, made as
    // the picker makes it; its writes wait for testGate where one is set,
    // and fail where testFail is set; testKeep takes its remove() away.
    await page.evaluate(() => {
      window.showSaveFilePicker = async (options) => {
        window.testSuggested = options.suggestedName;
        const folder = await navigator.storage.getDirectory();
        const handle = await folder.getFileHandle(window.testName, { create: true });
        const made = { createWritable: async () => {
          const real = await handle.createWritable();
          return new WritableStream({
            async write(part) {
              await window.testGate;
              if (window.testFail) {
                // A stream whose write fails lets its file go, as the
                // browser's own does.
                await real.abort();
                throw new DOMException("no room", "QuotaExceededError");
              }
              window.testWrites = (window.testWrites || 0) + 1;
              return real.write(part);
            },
            async close() {
              window.testClosing = true;
              await window.testCloseGate;
              return real.close();
            },
            abort: (reason) => {
              window.testAborted = String(reason);
              return real.abort(reason);
            },
          });
        } };
        if (!window.testKeep) {
          made.remove = () => handle.remove();
        }
        return made;
      };
    });
    const saveOf = (name) => mark(page, (label) => Array.from(document.querySelectorAll("button"))
      .find((button) => button.textContent === label), `Save all (${name}.zip)`);
    // Its close held: the zip is all written, but the file is not closed,
    // and so not saved.
    await page.evaluate(() => {
      window.testName = "picked.zip";
      window.testCloseGate = new Promise((resolve) => {
        window.testCloseRelease = resolve;
      });
    });
    await page.click(await saveOf("SLICES.DAT"));
    await waitFor(page, () => window.testClosing === true, "the file's close");
    assert.doesNotMatch(await status("SLICES.DAT"), /Saved/, "Saved before the file is closed");
    await page.evaluate(() => window.testCloseRelease());
    await until(async () => /^Saved/.test(await status("SLICES.DAT")), WAIT_MS, "the zip written");
    const expected = native("SLICES.DAT");
    const files = await picked();
    assert.equal(await status("SLICES.DAT"), `Saved SLICES.DAT.zip: ${expected.wavs.size} WAVs, ` +
      `${(files["picked.zip"] / 1e6).toFixed(1)} MB.`);
    assert.equal(await page.evaluate(() => window.testSuggested), "SLICES.DAT.zip");
    const base64 = await page.evaluate(async () => {
      const folder = await navigator.storage.getDirectory();
      const bytes = new Uint8Array(await (await (await folder.getFileHandle("picked.zip")).getFile())
        .arrayBuffer());
      let text = "";
      for (let at = 0; at < bytes.length; at += 8192) {
        text += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
      }
      return btoa(text);
    });
    const entries = zipEntries(Buffer.from(base64, "base64"));
    assert.deepEqual(entries.map((entry) => entry.name), [...expected.wavs.keys()].sort((a, b) =>
      Number(/(\d+)\.wav$/.exec(a)[1]) - Number(/(\d+)\.wav$/.exec(b)[1])));
    for (const entry of entries) {
      assert.ok(entry.bytes.equals(expected.wavs.get(entry.name)), `${entry.name} differs`);
    }
    // Cancel while the first part of a zip of several parts waits: what was
    // written is given up, and so is the file the picker made; then the
    // same where the file cannot be removed, which is said by name.
    for (const [name, keep, left] of [["cancelled.zip", false, ""], ["kept.zip", true,
      " The empty file MANY.DAT.zip that the browser made for it is left where you chose to " +
      "save it."]]) {
      await page.evaluate((file, keeps) => {
        window.testName = file;
        window.testKeep = keeps;
        window.testGate = new Promise((resolve) => {
          window.testRelease = resolve;
        });
      }, name, keep);
      await page.click(await saveOf("MANY.DAT"));
      await until(async () => /^Saving MANY.DAT.zip: /.test(await status("MANY.DAT")), WAIT_MS,
        "the save");
      assert.doesNotMatch(await status("MANY.DAT"), /^Saved/);
      await page.evaluate(() => {
        document.querySelector("button.cancel:not([hidden])").click();
        window.testRelease();
      });
      await until(async () => /cancelled/.test(await status("MANY.DAT")), WAIT_MS, "the words");
      assert.equal(await status("MANY.DAT"), `MANY.DAT.zip was not saved: cancelled.${left}`);
      assert.equal(await page.evaluate(() => window.testAborted), "cancelled");
      assert.equal(name in await picked(), keep, `${name} is ${keep ? "not " : ""}left`);
    }
    assert.ok(await page.evaluate(() => Array.from(document.querySelectorAll("button.save-all"))
      .every((button) => !button.hasAttribute("aria-disabled"))), "Save all is ready again");
    // A write that fails, and no file picked.
    await page.evaluate(() => {
      window.testName = "failed.zip";
      window.testKeep = false;
      window.testFail = true;
      window.testGate = null;
    });
    await page.click(await saveOf("SLICES.DAT"));
    await until(async () => /written/.test(await status("SLICES.DAT")), WAIT_MS, "the words");
    assert.equal(await status("SLICES.DAT"), "SLICES.DAT.zip was not saved: the file picked could " +
      "not be written.");
    assert.ok(!("failed.zip" in await picked()), "the file of a failed save is left");
    await page.evaluate(() => {
      window.showSaveFilePicker = () => Promise.reject(new DOMException("closed", "AbortError"));
    });
    await page.click(await saveOf("MANY.DAT"));
    await until(async () => /picked/.test(await status("MANY.DAT")), WAIT_MS, "the words");
    assert.equal(await status("MANY.DAT"), "MANY.DAT.zip was not saved: no file was picked.");
  });

  for (const [width, height] of [[1280, 800], [390, 844]]) {
    test(`at ${width} px a file's progress and outcome are told beside its Save all, in view, ` +
      "once, and two saves keep their own words", { timeout: TEST_MS }, async () => {
      const page = await openPage(width, height);
      await choose(page, ["KRX.DAT", "MANY.DAT", "SLICES.DAT"]);
      // Every line the file's section and the page's status line say,
      // with whether it was in view.
      await page.evaluate(() => {
        window.testHeard = [];
        for (const line of document.querySelectorAll(".file-status, #status")) {
          new MutationObserver(() => {
            const box = line.getBoundingClientRect();
            window.testHeard.push({ file: line.closest("section.file") &&
              line.closest("section.file").querySelector("h2").textContent,
            text: line.textContent, inView: box.top >= 0 && box.bottom <= innerHeight });
          }).observe(line, { subtree: true, childList: true, characterData: true });
        }
      });
      const save = await mark(page, (label) => Array.from(document.querySelectorAll("button"))
        .find((button) => button.textContent === label), "Save all (SLICES.DAT.zip)");
      const zip = await page.download(() => page.click(save));
      assert.equal(zip.name, "SLICES.DAT.zip");
      await until(async () => /downloads/.test(await fileSaid(page, "SLICES.DAT")), WAIT_MS,
        "the outcome");
      const heard = await page.evaluate(() => window.testHeard);
      const saving = heard.filter((line) => /SLICES.DAT.zip/.test(line.text));
      assert.ok(saving.length >= 2, JSON.stringify(heard));
      for (const line of saving) {
        assert.equal(line.file, "SLICES.DAT", `"${line.text}" was said elsewhere`);
        assert.ok(line.inView, `"${line.text}" was said out of view`);
      }
      // Two saves at once, each said in its own file's line.
      await page.evaluate(() => {
        for (const button of document.querySelectorAll("section.file button.save-all")) {
          button.click();
        }
      });
      await until(async () => /downloads/.test(await fileSaid(page, "KRX.DAT")) &&
        /downloads/.test(await fileSaid(page, "MANY.DAT")), WAIT_MS, "both outcomes");
      for (const name of ["KRX.DAT", "MANY.DAT"]) {
        assert.equal(await fileSaid(page, name), `${name}.zip was handed to your browser's ` +
          `downloads: ${grouped(native(name).wavs.size)} WAV${native(name).wavs.size === 1 ? "" : "s"}` +
          `, ${await page.evaluate((file) => /, ([\d,.]+ MB)\.$/.exec(Array.from(document
            .querySelectorAll("section.file")).find((section) => section.querySelector("h2")
            .textContent === file).querySelector(".file-status").textContent)[1], name)}.`);
      }
      assert.doesNotMatch(await pageSaid(page), /zip/, "a save said in the page's line");
    });
  }

  test("leaving the page while a save runs asks first; not before, nor after", {
    timeout: TEST_MS }, async (t) => {
    if (engine.name !== "chromium") {
      t.skip(`${engine.name} has no file picker, whose writes the test holds`);
      return;
    }
    const page = await openPage(1280, 800);
    await choose(page, ["MANY.DAT"]);
    const asks = () => page.evaluate(() => {
      const leaving = new Event("beforeunload", { cancelable: true });
      dispatchEvent(leaving);
      return leaving.defaultPrevented;
    });
    assert.equal(await asks(), false, "before a save");
    await page.evaluate(() => {
      window.testGate = new Promise((resolve) => {
        window.testRelease = resolve;
      });
      window.showSaveFilePicker = async () => ({
        createWritable: async () => new WritableStream({ write: () => window.testGate }),
      });
    });
    await page.click("section.file button.save-all");
    await until(async () => /^Saving/.test(await fileSaid(page, "MANY.DAT")), WAIT_MS, "the save");
    assert.equal(await asks(), true, "while a save runs");
    await page.evaluate(() => window.testRelease());
    await until(async () => /^Saved/.test(await fileSaid(page, "MANY.DAT")), WAIT_MS, "the end");
    assert.equal(await asks(), false, "after the save");
  });

  test("names in the zip are as safe as the downloads', and said once beside Save all", {
    timeout: TEST_MS }, async () => {
    const names = ["a:b?c*<d>|e\u202eTAD.DAT", "n".repeat(251) + ".DAT"];
    const files = copies("KRX.DAT", names);
    const page = await openPage(1280, 800);
    await page.setFiles("input[type=file]", files);
    await filesDone(page, names.length);
    const expected = native("KRX.DAT");
    for (const name of names) {
      // The names a download of each WAV is given, which the page shows.
      const saved = await page.evaluate((file) => {
        const section = Array.from(document.querySelectorAll("section.file")).find((candidate) =>
          candidate.querySelector("h2 bdi").textContent === file.replace(/\u202e/g, "[U+202E]"));
        return { links: Array.from(section.querySelectorAll("a[download]")).map((link) =>
          link.getAttribute("download")),
        said: Array.from(section.querySelectorAll(".file-actions .saved-as")).map((note) =>
          note.textContent) };
      }, name);
      const zip = await page.download(() => page.evaluate((file) => {
        Array.from(document.querySelectorAll("section.file")).find((candidate) =>
          candidate.querySelector("h2 bdi").textContent === file.replace(/\u202e/g, "[U+202E]"))
          .querySelector("button.save-all").click();
      }, name));
      // Each WAV under its download's name (those of the rows built are on
      // the page), its record number and .wav kept, within 240 bytes.
      const entries = zipEntries(zip.bytes).map((entry) => entry.name);
      const numbers = [...expected.wavs.keys()].map((wav) => /\d+\.wav$/.exec(wav)[0]);
      assert.deepEqual(entries.map((entry) => /\d+\.wav$/.exec(entry)[0]), numbers,
        `${JSON.stringify(name)}: the zip's names`);
      assert.ok(saved.links.length > 0 && saved.links.every((link) => entries.includes(link)),
        `${JSON.stringify(name)}: the downloads' names ${saved.links} are not the zip's ${entries}`);
      for (const entry of entries) {
        assert.ok(Buffer.byteLength(entry) <= 240 && !/[:?*<>|\u202e]/.test(entry), entry);
      }
      assert.equal(saved.said.filter((note) => /^In the zip/.test(note)).length, 1,
        `said: ${saved.said}`);
      assert.ok(saved.said.some((note) => note === "In the zip, its WAVs are named as their " +
        `downloads are: ${entries[0]} to ${entries[entries.length - 1]}.`), `said: ${saved.said}`);
      const file = path.join(args.scratch, "safe.zip");
      fs.writeFileSync(file, zip.bytes);
      const tested = run("unzip", ["-tq", file], { cwd: args.scratch });
      fs.rmSync(file);
      assert.equal(tested.status, 0, `unzip -t: ${tested.stdout}${tested.stderr}`);
      zipEntries(zip.bytes).forEach((entry, i) => {
        assert.ok(entry.bytes.equals([...expected.wavs.values()][i]), `${entry.name} differs`);
      });
    }
  });

  test("Save all files zips every file's WAVs under the command line's names; Remove takes a " +
    "file away; the same name chosen again takes the first one's place", { timeout: TEST_MS },
  async () => {
    const page = await openPage(1280, 800);
    await choose(page, ["KRX.DAT", "ENDS.DAT"]);
    const headings = () => page.evaluate(() => Array.from(document.querySelectorAll(
      "section.file h2")).map((heading) => heading.textContent));
    const allFiles = await mark(page, () => document.getElementById("save-files"));
    const zip = await page.download(() => page.click(allFiles));
    assert.equal(zip.name, "rudidi-wavs.zip");
    const wanted = new Map([...native("KRX.DAT").wavs, ...native("ENDS.DAT").wavs]);
    const entries = zipEntries(zip.bytes);
    assert.deepEqual(entries.map((entry) => entry.name).sort(), [...wanted.keys()].sort());
    for (const entry of entries) {
      assert.ok(entry.bytes.equals(wanted.get(entry.name)), `${entry.name} differs`);
    }
    await waitFor(page, () => /downloads/.test(document.getElementById("save-files-status")
      .textContent), "its words beside it");
    // The same name again, from another folder: it takes the first one's
    // place, with its own records.
    const [other] = copies("SLICES.DAT", ["KRX.DAT"]);
    await page.setFiles("input[type=file]", [other]);
    await waitFor(page, () => Array.from(document.querySelectorAll("section.file")).every(
      (section) => section.dataset.state !== "reading") && /SLICES|1,300/.test(document
      .querySelector("section.file .summary").textContent), "the file in the first one's place");
    assert.deepEqual(await headings(), ["KRX.DAT", "ENDS.DAT"]);
    await checkTable(page, 0, "KRX.DAT", nativeOutputs(args.rudidi, other, "KRX.DAT",
      path.join(args.scratch, "native-other")));
    // Remove: the section goes, and Save all files with it, one file left.
    await page.click(await mark(page, buttonNamed, "Remove ENDS.DAT"));
    await waitFor(page, () => document.querySelectorAll("section.file").length === 1, "Remove");
    assert.deepEqual(await headings(), ["KRX.DAT"]);
    assert.equal(await page.evaluate(() => document.getElementById("all-files").hidden), true);
  });

  test("files chosen and dropped before the converter has started wait for it", {
    timeout: TEST_MS }, async () => {
    const page = await session.open(1280, 800);
    pageDone = () => page.close();
    await page.goto(site.address + SITE_FOLDER + "held.html");
    await waitFor(page, () => document.readyState === "complete" && window.testRelease !== undefined,
      "the page");
    await page.evaluate(watchPage);
    await page.setFiles("input[type=file]", [path.join(inputs, "KRX.DAT")]);
    await dropFiles(page, [["ENDS.DAT", path.join(inputs, "ENDS.DAT")]]);
    assert.deepEqual(await page.evaluate(() => [location.pathname,
      document.body.dataset.ready || null]), [`/${SITE_FOLDER}held.html`, null],
    "the page before the converter starts");
    await page.evaluate(() => window.testRelease());
    await filesDone(page, 2);
    await checkTable(page, 0, "KRX.DAT");
    await checkTable(page, 1, "ENDS.DAT");
    assert.deepEqual(await page.evaluate(() => window.testProblems), []);
  });

  test("Try the example; the input shows what was dropped; the status speaks of every file", {
    timeout: TEST_MS }, async () => {
    const page = await openPage(1280, 800);
    const chosen = () => page.evaluate(() => Array.from(document.getElementById("files").files)
      .map((file) => file.name));
    await page.click("#example");
    await filesDone(page, 1);
    await checkTable(page, 0, "KRX.DAT");
    assert.deepEqual(await chosen(), ["KRX.DAT"]);
    // The bundled example whole: its size is the file's.
    const size = fs.statSync(args.example).size.toLocaleString("en-US");
    assert.equal(await page.evaluate(() => document.querySelector("section.file .summary")
      .textContent), `${size} bytes; ${native("KRX.DAT").total}`);
    const status = () => page.evaluate(() => document.getElementById("status").textContent);
    // A file alone is said once, in its own line.
    assert.equal(await fileSaid(page, "KRX.DAT"), `KRX.DAT: ${native("KRX.DAT").total}.`);
    assert.equal(await status(), "");
    await dropFiles(page, [["ENDS.DAT", path.join(inputs, "ENDS.DAT")],
      ["CUT.DAT", path.join(inputs, "CUT.DAT")], ["EMPTY.DAT", path.join(inputs, "HEADER.DAT")]]);
    await filesDone(page, 4);
    await checkTable(page, 1, "ENDS.DAT");
    assert.deepEqual(await chosen(), ["ENDS.DAT", "CUT.DAT", "EMPTY.DAT"]);
    await until(async () => /^3 files/.test(await status()), WAIT_MS, "the words");
    assert.equal(await status(), `3 files read: ENDS.DAT, ${native("ENDS.DAT").total}; CUT.DAT, ` +
      `${native("CUT.DAT").total}; EMPTY.DAT, no record.`);
    // The README opens beside the page, never in its place.
    assert.deepEqual(await page.evaluate(() => {
      const link = document.querySelector('#legend a[href="README.txt"]');
      return [document.querySelector("#legend h2").textContent, link.textContent, link.target,
        link.rel];
    }), ["What the columns mean", "README", "_blank", "noopener"]);
  });

  test("a zip past 65,535 entries from Save all: unzip, Python and its ZIP64 end agree; Cancel; " +
    "no task takes an eighth of the work", { timeout: TEST_MS * 5 }, async () => {
    const made = run(args.generator, [inputs, "--entries"], { cwd: inputs });
    assert.equal(made.status, 0, made.stderr);
    const input = path.join(inputs, "ENTRIES.DAT");
    const zipFile = path.join(args.scratch, "ENTRIES.DAT.zip");
    try {
      const page = await openPage(1280, 800);
      // What the main thread did: the longest gap of a 50 ms heartbeat, the
      // longest task chromium saw, and every row count the table said.
      await page.evaluate(() => {
        window.testWork = { gap: 0, longest: 0, counts: [] };
        let last = performance.now();
        setInterval(() => {
          const now = performance.now();
          window.testWork.gap = Math.max(window.testWork.gap, now - last - 50);
          last = now;
        }, 50);
        if (PerformanceObserver.supportedEntryTypes.includes("longtask")) {
          new PerformanceObserver((list) => {
            for (const entry of list.getEntries()) {
              window.testWork.longest = Math.max(window.testWork.longest, entry.duration);
            }
          }).observe({ type: "longtask" });
        }
        new MutationObserver(() => {
          const table = document.querySelector("table");
          const count = table && table.getAttribute("aria-rowcount");
          if (count !== null && window.testWork.counts[window.testWork.counts.length - 1] !== count) {
            window.testWork.counts.push(count);
          }
        }).observe(document.body, { subtree: true, childList: true, attributes: true,
          attributeFilter: ["aria-rowcount"] });
      });
      const start = Date.now();
      await page.setFiles("input[type=file]", [input]);
      await until(() => page.evaluate(() => {
        const section = document.querySelector("section.file");
        return section && section.dataset.state !== "reading";
      }), WAIT_MS * 3, "ENTRIES.DAT to be listed");
      assert.deepEqual(await page.evaluate(() => window.testWork.counts), ["-1", "70001"]);
      const status = () => fileSaid(page, "ENTRIES.DAT");
      // Cancel at once (70,000 WAVs take chromium under a second): the
      // save stops within the slice it is in, and says so.
      await page.evaluate(() => {
        window.testSaid = [];
        const line = document.querySelector("section.file .file-status");
        new MutationObserver(() => {
          window.testSaid.push(line.textContent);
        }).observe(line, { subtree: true, childList: true, characterData: true });
        document.querySelector("section.file button.save-all").click();
        document.querySelector("section.file button.cancel").click();
      });
      await until(async () => /cancelled/.test(await status()), WAIT_MS, "Cancel");
      assert.equal(await status(), "ENTRIES.DAT.zip was not saved: cancelled.");
      const progress = (await page.evaluate(() => window.testSaid)).filter((words) =>
        /^Saving ENTRIES.DAT.zip: /.test(words));
      assert.ok(progress.length <= 1 && progress.every((words) =>
        /^Saving ENTRIES.DAT.zip: (\d+) of/.exec(words)[1] <= 512),
      `after Cancel the save went on: ${progress.slice(-1)}`);
      const save = await mark(page, () => document.querySelector("section.file button.save-all"));
      const zip = await page.download(() => page.click(save));
      const work = Date.now() - start;
      fs.writeFileSync(zipFile, zip.bytes);
      const tested = run("unzip", ["-tq", zipFile], { cwd: args.scratch });
      assert.equal(tested.status, 0, `unzip -t: ${tested.stdout}${tested.stderr}`);
      const python = run("python3", ["-c", "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n" +
        "print(z.testzip(), len(z.infolist()))", zipFile], { cwd: args.scratch });
      assert.equal(python.stdout.trim(), "None 70000", python.stderr);
      const { entries, end } = readZip(zip.bytes);
      assert.equal(end.zip64Count, 70000, "the ZIP64 end record's count");
      const expected = native("ENTRIES.DAT");
      assert.equal(entries.length, expected.wavs.size);
      for (const entry of entries) {
        assert.ok(entry.bytes.equals(expected.wavs.get(entry.name)), `${entry.name} differs`);
      }
      const measured = await page.evaluate(() => window.testWork);
      const longest = Math.max(measured.gap, measured.longest);
      console.log(`ENTRIES.DAT listed, cancelled and saved in ${work} ms; the longest task ` +
        `${measured.longest.toFixed(0)} ms, the heartbeat's longest gap ${measured.gap.toFixed(0)} ms`);
      // Measured against the work of the same run, so that a slow machine
      // moves both; a walk that took many slices through one task made
      // chromium's longest 222 ms of 1900.
      assert.ok(longest < work / 8, `a task of ${longest.toFixed(0)} ms in ${work} ms of work`);
    } finally {
      fs.rmSync(input, { force: true });
      fs.rmSync(zipFile, { force: true });
    }
  });
});
