// The page in headless chromium, measured: the time from dropping a record
// file to a usable table (every row in place and the Save all button
// shown), and the page's renderer process's peak memory (resident, sampled
// every 50 ms) while it lists a sparse file, against the same file read
// whole with file.arrayBuffer(). Prints one line per measurement; medians
// over ROUNDS drops. No test reads these numbers.
//
//   node page_bench.js NODE_MODULES PAGE_FOLDER DROP_FILE SPARSE_FILE... 
"use strict";
const childProcess = require("child_process");
const fs = require("fs");
const path = require("path");
const url = require("url");

const [nodeModules, page, dropFile, ...sparseFiles] = process.argv.slice(2);
const ROUNDS = Number(process.env.ROUNDS || 7);
const { chromium } = require(path.join(nodeModules, "playwright-core"));

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The renderer processes below this node process, by their resident kB.
function rendererMemory() {
  const table = childProcess.execFileSync("ps", ["-e", "-o", "pid=,ppid=,rss=,args="],
    { encoding: "utf8" });
  const rows = table.trim().split("\n").map((line) => {
    const [pid, ppid, rss, ...rest] = line.trim().split(/\s+/);
    return { pid: Number(pid), ppid: Number(ppid), rss: Number(rss), args: rest.join(" ") };
  });
  const ours = new Set([process.pid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const row of rows) {
      if (!ours.has(row.pid) && ours.has(row.ppid)) {
        ours.add(row.pid);
        grew = true;
      }
    }
  }
  return rows.filter((row) => ours.has(row.pid) && row.args.includes("--type=renderer"))
    .reduce((sum, row) => sum + row.rss, 0);
}

// Runs `work` while sampling the renderers' memory; returns its result,
// the peak and the memory before it started, in MB.
async function peakDuring(work) {
  const before = rendererMemory();
  let peak = before;
  const timer = setInterval(() => {
    peak = Math.max(peak, rendererMemory());
  }, 50);
  const started = Date.now();
  const result = await work();
  const seconds = (Date.now() - started) / 1000;
  clearInterval(timer);
  peak = Math.max(peak, rendererMemory());
  return { result, seconds, before: before / 1024, peak: peak / 1024 };
}

async function freshPage(browser) {
  const context = await browser.newContext();
  const tab = await context.newPage();
  tab.setDefaultTimeout(600000);
  await tab.goto(url.pathToFileURL(path.join(page, "index.html")).href);
  await tab.waitForSelector("body[data-ready='1']");
  return { context, tab };
}

// Drop to table, timed inside the page: from the drop event to the frame
// after the file's section says it is listed.
async function dropToTable(browser) {
  const { context, tab } = await freshPage(browser);
  const input = tab.locator("#files");
  // The File is made by the file input, untimed, and then dropped.
  await tab.evaluate(() => {
    document.getElementById("files").addEventListener("change", (event) => {
      event.stopImmediatePropagation();
      window.benchFile = event.target.files[0];
    }, { capture: true, once: true });
  });
  await input.setInputFiles([dropFile]);
  const milliseconds = await tab.evaluate(() => new Promise((resolve) => {
    const transfer = new DataTransfer();
    transfer.items.add(window.benchFile);
    const start = performance.now();
    const watch = () => {
      const section = document.querySelector("section.file");
      if (section && section.dataset.state === "listed") {
        requestAnimationFrame(() => resolve(performance.now() - start));
      } else {
        setTimeout(watch, 5);
      }
    };
    document.getElementById("drop").dispatchEvent(
      new DragEvent("drop", { dataTransfer: transfer, bubbles: true }));
    watch();
  }));
  const rows = await tab.locator("tbody tr").count();
  await context.close();
  return { milliseconds, rows };
}

async function listSparse(browser, file) {
  const { context, tab } = await freshPage(browser);
  const measured = await peakDuring(async () => {
    await tab.locator("#files").setInputFiles([file]);
    await tab.waitForFunction(() => {
      const section = document.querySelector("section.file");
      return section && section.dataset.state !== "reading";
    }, null, { polling: 200 });
    return tab.locator("section.file").textContent();
  });
  await context.close();
  return measured;
}

async function readWhole(browser, file) {
  const { context, tab } = await freshPage(browser);
  await tab.evaluate(() => {
    document.getElementById("files").addEventListener("change", (event) => {
      event.stopImmediatePropagation();
      window.benchFile = event.target.files[0];
    }, { capture: true, once: true });
  });
  await tab.locator("#files").setInputFiles([file]);
  const measured = await peakDuring(() => tab.evaluate(async () => {
    const buffer = await window.benchFile.arrayBuffer();
    return buffer.byteLength;
  }).catch((error) => error.message));
  await context.close();
  return measured;
}

(async () => {
  const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true });
  try {
    const drops = [];
    let rows = 0;
    for (let round = 0; round <= ROUNDS; round++) {
      const drop = await dropToTable(browser);
      rows = drop.rows;
      if (round > 0) {
        drops.push(drop.milliseconds);
      }
    }
    console.log(`drop-to-table ${path.basename(dropFile)} (${fs.statSync(dropFile).size} bytes, ` +
      `${rows} rows): median ${median(drops).toFixed(0)} ms, min ${Math.min(...drops).toFixed(0)}, ` +
      `max ${Math.max(...drops).toFixed(0)} over ${ROUNDS} drops`);
    for (const file of sparseFiles) {
      const size = fs.statSync(file).size;
      const listed = await listSparse(browser, file);
      console.log(`list ${size} bytes in slices: ${listed.seconds.toFixed(1)} s, renderer ` +
        `${listed.before.toFixed(0)} MB before, peak ${listed.peak.toFixed(0)} MB; the page said: ` +
        `${listed.result.replace(/\s+/g, " ").slice(0, 160)}`);
      const whole = await readWhole(browser, file);
      console.log(`read ${size} bytes whole (file.arrayBuffer()): ${whole.seconds.toFixed(1)} s, ` +
        `renderer ${whole.before.toFixed(0)} MB before, peak ${whole.peak.toFixed(0)} MB ` +
        `(${whole.result})`);
    }
  } finally {
    await browser.close();
  }
})();
