// The page itself, in each browser engine the tests drive (engines.js),
// opened from file:// as a user opens it and given files through its file
// input. For each engine, side by side in one run:
//
// - first screen: from the input's change to the frame after the first
//   rows (with their controls) went in, for the 20 MB file, against
//   reading the same File whole (file.arrayBuffer()) in the same tab;
// - listing FULL (2 GiB - 1, every record in use) against the page's own
//   reader reading it alone in a page that only reads (reading_page.js:
//   the page's reader, in workers where the page reads in them, giving the
//   page a task every 25 ms as the listing does, nothing done with the
//   slices), and against the page's listing with no table in that page,
//   each in a fresh tab, with the tab's peak memory over its start (after
//   loading, and a garbage collection where the driver can) in each: the
//   page that only reads is the floor of what reading costs;
// - SPARSE files listed three times each in one tab, and read three times
//   in one tab of the page that only reads: the peaks over the start;
// - a scroll step (SCROLL_PX, as a wheel's notch) on the page's table of
//   SCROLL_FILE's rows, against a plain table of the same rows in a box of
//   the same size (every row in it, a link and two buttons each): from
//   setting the box's scrollTop to the end of the frame that drew it;
// - "Save all" of ZIP_FILE's WAVs until the zip is complete (the file's
//   line says it was handed to the downloads), with the longest
//   main-thread stall; the zip, written to ZIP_OUT, read whole by unzip -t,
//   Python's zipfile and bsdtar, and its ZIP64 end record's count read,
//   then removed.
//
// The tab's memory is the resident size of the engine's page processes
// (chromium's renderers, firefox's content processes, WebKitGTK's web
// processes), sampled every 100 ms. The longest stall is chromium's
// longest `longtask`, and everywhere the largest gap of a 50 ms heartbeat
// beyond its 50 ms. Prints one line per figure; medians over ROUNDS
// (BIG_ROUNDS for the full file); PARTS picks some of them. No test reads
// these numbers.
//
//   node page_bench.js NODE_MODULES PAGE_FOLDER ENGINES DROP_FILE FULL ZIP_FILE ZIP_OUT
//        SCROLL_FILE SPARSE...
"use strict";
const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const url = require("url");
const { ENGINES, until } = require("../tests/web/engines.js");
const { readZip } = require("../tests/web/zip_reading.js");

const [nodeModules, page, engineNames, dropFile, fullFile, zipFile, zipOut, scrollFile,
  ...sparseFiles] = process.argv.slice(2);
const ROUNDS = Number(process.env.ROUNDS || 5);
const BIG_ROUNDS = Number(process.env.BIG_ROUNDS || 3);
const LONG_MS = 1800000;
// Which of the figures to take (all by default): screen, full, sparse,
// scroll, save.
const PARTS = (process.env.PARTS || "screen,full,sparse,scroll,save").split(",");
const SCROLL_PX = 120;
const SCROLL_STEPS = 40;
// The page's scripts that the page that only reads loads, in its order.
const READING_SCRIPTS = ["rudidi-module.js", "conversion.js", "slice_reader.js",
  "slice_worker.js", "rows.js", "records.js"];

// What each engine's page processes look like in `ps`.
const PAGE_PROCESS = {
  chromium: (args) => args.includes("--type=renderer"),
  firefox: (args) => args.includes("-contentproc") && / tab$/.test(args),
  webkit: (args) => /WebKitWebProcess/.test(args),
};

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function seconds(values) {
  return `${(Math.min(...values) / 1000).toFixed(2)}-${(Math.max(...values) / 1000).toFixed(2)} s`;
}

function range(values) {
  return `${Math.min(...values).toFixed(0)}-${Math.max(...values).toFixed(0)}`;
}

// The resident MB of the engine's page processes below this process.
function pageMemory(engine) {
  const table = childProcess.execFileSync("ps", ["-e", "-o", "pid=,ppid=,rss=,args="],
    { encoding: "utf8", maxBuffer: 1 << 26 });
  const rows = table.trim().split("\n").map((line) => {
    const [pid, ppid, rss, ...rest] = line.trim().split(/\s+/);
    return { pid: Number(pid), ppid: Number(ppid), rss: Number(rss), args: rest.join(" ") };
  });
  const ours = new Set([process.pid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const row of rows) {
      if (!ours.has(row.pid) && ours.has(row.ppid)) {
        ours.add(row.pid);
        grew = true;
      }
    }
  }
  return rows.filter((row) => ours.has(row.pid) && PAGE_PROCESS[engine](row.args))
    .reduce((sum, row) => sum + row.rss, 0) / 1024;
}

// Samples the page's memory while `work` runs: { result, start, peak }.
async function peakDuring(engine, start, work) {
  let peak = start;
  const timer = setInterval(() => {
    peak = Math.max(peak, pageMemory(engine));
  }, 100);
  try {
    const result = await work();
    return { result, start, peak: Math.max(peak, pageMemory(engine)) };
  } finally {
    clearInterval(timer);
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page that only reads, in a folder of its own beside copies of the
// page's scripts it loads; returns its index.html.
function readingPage(folder) {
  fs.mkdirSync(folder);
  for (const script of READING_SCRIPTS) {
    fs.copyFileSync(path.join(page, script), path.join(folder, script));
  }
  fs.copyFileSync(path.join(__dirname, "reading_page.js"), path.join(folder, "reading_page.js"));
  const policy = fs.readFileSync(path.join(page, "index.html"), "utf8")
    .match(/http-equiv="Content-Security-Policy" content="([^"]*)"/)[1];
  const tags = READING_SCRIPTS.concat("reading_page.js")
    .map((script) => `<script src="${script}"></script>`).join("\n");
  fs.writeFileSync(path.join(folder, "index.html"), `<!DOCTYPE html><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${policy}">
<title>reading alone</title><input type="file" id="files">
${tags}
`);
  return path.join(folder, "index.html");
}

let readingIndex = null;

// A fresh tab of the page (or, with `alone`, of the page that only reads)
// from file://, loaded, settled and, where the driver can,
// garbage-collected; resolves to it and the memory it starts at.
async function freshTab(session, engine, alone = false) {
  const tab = await session.open(1280, 800);
  await tab.goto(url.pathToFileURL(alone ? readingIndex : path.join(page, "index.html")).href);
  await until(() => tab.evaluate(() => document.body.dataset.ready === "1"), 60000, "the page");
  await sleep(1500);
  if (tab.collectGarbage) {
    await tab.collectGarbage();
  }
  await sleep(500);
  return { tab, start: pageMemory(engine) };
}

// Installed in the page: the times of the input's change, of the first
// rows and the frame after them, of the listing's end, and the main
// thread's longest stall.
function watchWork() {
  const work = { gap: 0, longest: 0 };
  window.benchWork = work;
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    work.gap = Math.max(work.gap, now - last - 50);
    last = now;
  }, 50);
  if (PerformanceObserver.supportedEntryTypes.includes("longtask")) {
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        work.longest = Math.max(work.longest, entry.duration);
      }
    }).observe({ type: "longtask" });
  }
  document.getElementById("files").addEventListener("change", () => {
    work.change = performance.now();
  }, { capture: true });
  new MutationObserver(() => {
    if (work.rows === undefined && document.querySelector("tbody tr button.play")) {
      work.rows = performance.now();
      requestAnimationFrame(() => setTimeout(() => {
        work.painted = performance.now();
      }));
    }
    const section = document.querySelector("section.file");
    if (work.listed === undefined && section && section.dataset.state !== "reading") {
      work.listed = performance.now();
    }
  }).observe(document.body, { childList: true, subtree: true, attributes: true });
}

function resetStall(tab) {
  return tab.evaluate(() => {
    window.benchWork.gap = 0;
    window.benchWork.longest = 0;
  });
}

const stallOf = (work) => Math.max(work.gap, work.longest);

async function firstScreen(session, engine) {
  const screens = [];
  const wholes = [];
  for (let round = 0; round <= ROUNDS; round++) {
    const { tab } = await freshTab(session, engine);
    await tab.evaluate(watchWork);
    await tab.setFiles("input[type=file]", [dropFile]);
    const work = await until(() => tab.evaluate(() => window.benchWork.listed !== undefined &&
      window.benchWork.painted !== undefined && window.benchWork), LONG_MS, "the table");
    const whole = await tab.evaluate(async () => {
      const file = document.getElementById("files").files[0];
      const start = performance.now();
      const buffer = await file.arrayBuffer();
      return buffer.byteLength > 0 ? performance.now() - start : -1;
    });
    await tab.close();
    if (round > 0) {
      screens.push(work.painted - work.change);
      wholes.push(whole);
    }
  }
  const ratio = median(screens) / median(wholes);
  console.log(`${engine} first screen of ${path.basename(dropFile)} (${fs.statSync(dropFile).size} ` +
    `bytes): median ${median(screens).toFixed(0)} ms (${range(screens)}); reading it whole ` +
    `${median(wholes).toFixed(0)} ms (${range(wholes)}); ratio ${ratio.toFixed(2)} ` +
    `(goal <= 2) over ${ROUNDS} rounds`);
}

async function listFull(session, engine) {
  const lists = [];
  const reads = [];
  const walks = [];
  const walkGrowth = [];
  const growth = [];
  const readGrowth = [];
  const stalls = [];
  for (let round = 0; round < BIG_ROUNDS; round++) {
    const order = ["list", "read", "walk"];
    for (const what of order.map((_, i) => order[(i + round) % order.length])) {
      const { tab, start } = await freshTab(session, engine, what !== "list");
      await tab.evaluate(watchWork);
      if (what === "list") {
        const measured = await peakDuring(engine, start, async () => {
          await tab.setFiles("input[type=file]", [fullFile]);
          return until(() => tab.evaluate(() => window.benchWork.listed !== undefined &&
            [window.benchWork, document.querySelector("section.file .summary").textContent]),
          LONG_MS, "the listing");
        });
        const [work, summary] = measured.result;
        lists.push(work.listed - work.change);
        growth.push(measured.peak - measured.start);
        stalls.push(stallOf(work));
        if (round === 0) {
          console.log(`${engine} listing FULL said: ${summary}`);
        }
      } else {
        const measured = await peakDuring(engine, start, async () => {
          await tab.setFiles("input[type=file]", [fullFile]);
          return tab.evaluate((how) => BenchReading[how](), what);
        });
        if (what === "read") {
          reads.push(measured.result);
          readGrowth.push(measured.peak - measured.start);
        } else {
          walks.push(measured.result);
          walkGrowth.push(measured.peak - measured.start);
        }
      }
      await tab.close();
    }
  }
  console.log(`${engine} listing FULL (${fs.statSync(fullFile).size} bytes, every record in use): ` +
    `median ${(median(lists) / 1000).toFixed(2)} s (${seconds(lists)}); reading it alone ` +
    `${(median(reads) / 1000).toFixed(2)} s (${seconds(reads)}); ratio ` +
    `${(median(lists) / median(reads)).toFixed(2)} (goal <= 1.25); listing it with no table ` +
    `${(median(walks) / 1000).toFixed(2)} s (${seconds(walks)}): ` +
    `${(median(walks) / median(reads)).toFixed(2)} x reading it; the tab's peak over its start ` +
    `${median(growth).toFixed(0)} MB (${range(growth)}; goal <= 128), reading it alone ` +
    `${median(readGrowth).toFixed(0)} MB (${range(readGrowth)}): ` +
    `${(median(growth) / median(readGrowth)).toFixed(2)} x the floor, listing it with no table ` +
    `${median(walkGrowth).toFixed(0)} MB (${range(walkGrowth)}); longest stall ` +
    `${median(stalls).toFixed(0)} ms (${range(stalls)}) over ${BIG_ROUNDS} rounds`);
}

// Resolves to the peaks over the tab's start of three listings of `file`
// in one tab of the page, or (`how` "read" or "sliced") of three reads of
// it in one tab of the page that only reads, and the longest stall of the
// listings.
async function threeTimes(session, engine, file, how) {
  const alone = how !== "list";
  const { tab, start } = await freshTab(session, engine, alone);
  await tab.evaluate(watchWork);
  const peaks = [];
  let last = null;
  for (let time = 1; time <= 3; time++) {
    const measured = await peakDuring(engine, start, async () => {
      // As a click on the input empties it before its picker opens. A file
      // of a name already on the page takes its section's place, so the
      // listing's section is the one not marked before.
      await tab.evaluate(() => {
        document.getElementById("files").value = "";
        document.querySelectorAll("section.file").forEach((section) => {
          section.dataset.benchBefore = "1";
        });
      });
      await tab.setFiles("input[type=file]", [file]);
      if (alone) {
        return tab.evaluate((way) => BenchReading[way](), how);
      }
      return until(() => tab.evaluate(() => {
        const sections = document.querySelectorAll("section.file:not([data-bench-before])");
        return sections.length === 1 && sections[0].dataset.state !== "reading";
      }), LONG_MS, "the listing");
    });
    peaks.push(measured.peak - start);
    last = measured.result;
  }
  const stall = stallOf(await tab.evaluate(() => window.benchWork));
  await tab.close();
  return { start, peaks, stall, result: last };
}

async function listSparse(session, engine) {
  for (const file of sparseFiles) {
    const listed = await threeTimes(session, engine, file, "list");
    const read = await threeTimes(session, engine, file, "read");
    const sliced = await threeTimes(session, engine, file, "sliced");
    const mb = (peaks) => peaks.map((peak) => peak.toFixed(0)).join(", ");
    console.log(`${engine} listing sparse ${path.basename(file)} (${fs.statSync(file).size} bytes) ` +
      `three times in one tab: start ${listed.start.toFixed(0)} MB, peaks over it ` +
      `${mb(listed.peaks)} MB (goal <= 64); reading it alone three times: ${mb(read.peaks)} MB; ` +
      `by Blob.slice into one buffer: ${mb(sliced.peaks)} MB, ` +
      `${(sliced.result / 1000).toFixed(2)} s the last, the page's reader ` +
      `${(read.result / 1000).toFixed(2)} s; ` +
      `the last peak ${(listed.peaks[2] / Math.max(read.peaks[2], 1)).toFixed(2)} x the floor's; ` +
      `longest stall ${listed.stall.toFixed(0)} ms`);
  }
}

// Installed in the page: the time of each of `steps` scroll steps of
// `by` px on the element that scrolls the rows of `selector`, from
// setting its scrollTop to the end of the frame that drew it.
async function scrollSteps(selector, steps, by) {
  let box = document.querySelector(selector);
  while (box && !(box.scrollHeight > box.clientHeight &&
    /auto|scroll/.test(getComputedStyle(box).overflowY))) {
    box = box.parentElement;
  }
  const scroller = box || document.scrollingElement;
  const frame = () => new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
  });
  await frame();
  const times = [];
  for (let step = 0; step < steps; step++) {
    const start = performance.now();
    scroller.scrollTop += by;
    await frame();
    times.push(performance.now() - start);
  }
  return times;
}

async function scroll(session, engine) {
  const page = [];
  const plain = [];
  let rows = 0;
  for (let round = 0; round < ROUNDS; round++) {
    for (const what of round % 2 === 0 ? ["page", "plain"] : ["plain", "page"]) {
      const { tab } = await freshTab(session, engine, what === "plain");
      await tab.setFiles("input[type=file]", [scrollFile]);
      if (what === "page") {
        await until(() => tab.evaluate(() => {
          const section = document.querySelector("section.file");
          return section && section.dataset.state === "listed";
        }), LONG_MS, "the listing");
        page.push(...await tab.evaluate(scrollSteps, "section.file tbody tr", SCROLL_STEPS,
          SCROLL_PX));
      } else {
        // The plain table's box is as tall as the page's table at this
        // width: 70 % of the view.
        rows = await tab.evaluate(() => BenchReading.plainTable(Math.round(innerHeight * 0.7)));
        plain.push(...await tab.evaluate(scrollSteps, "#plain tr", SCROLL_STEPS, SCROLL_PX));
      }
      await tab.close();
    }
  }
  console.log(`${engine} scroll step of ${SCROLL_PX} px on ${rows} rows: the page's table ` +
    `median ${median(page).toFixed(1)} ms (${range(page)}), a plain table ` +
    `${median(plain).toFixed(1)} ms (${range(plain)}); ratio ` +
    `${(median(page) / median(plain)).toFixed(2)} (goal <= 1.25) over ${ROUNDS} rounds of ` +
    `${SCROLL_STEPS} steps`);
}

async function saveAll(session, engine) {
  const { tab, start } = await freshTab(session, engine);
  await tab.evaluate(watchWork);
  await tab.setFiles("input[type=file]", [zipFile]);
  await until(() => tab.evaluate(() => window.benchWork.listed !== undefined), LONG_MS, "the listing");
  await resetStall(tab);
  const measured = await peakDuring(engine, start, () => tab.download(async () => {
    await tab.evaluate(() => {
      window.benchWork.save = performance.now();
      // The zip is complete once the file's line says that it was handed
      // to the downloads (the driver gives the page no save picker).
      new MutationObserver(() => {
        if (window.benchWork.saved === undefined && Array.from(document
          .querySelectorAll("[role=status]")).some((line) =>
          / was handed to your browser's downloads: /.test(line.textContent))) {
          window.benchWork.saved = performance.now();
        }
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    await tab.click("section.file button.save-all");
  }));
  const work = await until(() => tab.evaluate(() => window.benchWork.saved !== undefined &&
    window.benchWork), LONG_MS, "the zip");
  await tab.close();
  console.log(`${engine} Save all of ${path.basename(zipFile)}: ${(work.saved - work.save).toFixed(0)} ` +
    `ms until the zip was complete; ${measured.result.bytes.length} bytes; the tab's peak over its ` +
    `start ${(measured.peak - start).toFixed(0)} MB; longest stall ${stallOf(work).toFixed(0)} ms`);
  console.log(`${engine} the zip read: ${readers(measured.result.bytes)}`);
}

// What unzip -t, Python's zipfile and bsdtar make of the zip in `bytes`,
// and its ZIP64 end record's count.
function readers(bytes) {
  fs.writeFileSync(zipOut, bytes);
  try {
    const quiet = { encoding: "utf8", maxBuffer: 1 << 28 };
    const unzip = childProcess.spawnSync("unzip", ["-tq", zipOut], quiet);
    const python = childProcess.spawnSync("python3", ["-c", "import sys, zipfile\n" +
      "z = zipfile.ZipFile(sys.argv[1])\nprint(z.testzip(), len(z.infolist()))", zipOut], quiet);
    const bsdtar = childProcess.spawnSync("bsdtar", ["-tf", zipOut], quiet);
    const whole = childProcess.spawnSync("bsdtar", ["-xOf", zipOut], { stdio: "ignore" });
    const { end } = readZip(bytes);
    return `unzip -t: status ${unzip.status} (${(unzip.stdout || "").trim()}); Python's zipfile: ` +
      `bad entry and count ${(python.stdout || python.stderr).trim()}; bsdtar: ${
        (bsdtar.stdout || "").split("\n").length - 1} entries, -xO status ${whole.status}; the ZIP64 ` +
      `end record's count: ${end.zip64Count}`;
  } finally {
    fs.rmSync(zipOut, { force: true });
  }
}

(async () => {
  const benchFolder = fs.mkdtempSync(path.join(os.tmpdir(), "rudidi-bench-"));
  process.on("exit", () => fs.rmSync(benchFolder, { recursive: true, force: true }));
  readingIndex = readingPage(path.join(benchFolder, "reading"));
  for (const name of engineNames.split(",")) {
    const engine = ENGINES.find((candidate) => candidate.name === name);
    if (engine.missing()) {
      console.log(`${name}: ${engine.missing()}`);
      continue;
    }
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "rudidi-e2e-"));
    const session = await engine.start({ nodeModules, folder, sound: {} });
    try {
      console.log(`${session.version}; load average ${fs.readFileSync("/proc/loadavg", "utf8")
        .split(" ").slice(0, 3).join(" ")}`);
      const parts = { screen: firstScreen, full: listFull, sparse: listSparse, scroll,
        save: saveAll };
      for (const part of PARTS) {
        await parts[part](session, name);
      }
    } finally {
      await session.close();
      fs.rmSync(folder, { recursive: true, force: true });
    }
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
