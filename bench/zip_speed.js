// "Save all"'s work without the page around it: every WAV of a record file
// rendered by the module (module_walk.js), and zipped by the page's zip
// writer (web/zip_writer.js), timed in three steps: the render alone, the
// render and each WAV's CRC-32 (the writer's own), and the render and the
// whole zip. Under node the zip's parts go to a file in OUT_FOLDER, as to a
// file the user picked; with --chromium, in a page from file:// under the
// page's policy, they become Blob parts and the Blob the zip. The file is
// read whole first, untimed. Prints the three times in milliseconds, the
// WAVs and the zip's bytes.
//
//   node zip_speed.js PAGE_FOLDER ZIP_WRITER PATH OUT_FOLDER
//        [--chromium PATH NODE_MODULES]
"use strict";
const fs = require("fs");
const path = require("path");
const { moduleBytes, inChromium } = require("./page_harness.js");
const { benchWalk } = require("./module_walk.js");

const [page, zipWriter, input, outFolder, mode, chromiumPath, nodeModules] =
  process.argv.slice(2);

// Runs in node or in the page, with benchWalk and RudidiZip beside it;
// `sink` makes the zip's destination: { part, end() -> promise of bytes }.
async function measure(bytes, file, sink) {
  const exports = new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports;
  const name = (index) => `KRX.DAT${String(index + 1).padStart(2, "0")}.wav`;
  function timed(work) {
    const start = performance.now();
    const result = work();
    return [performance.now() - start, result];
  }
  // One walk untimed, so that each step below meets the module warm.
  benchWalk(exports, file, () => {});
  const [render] = timed(() => benchWalk(exports, file, () => {}));
  const [crc] = timed(() => benchWalk(exports, file, (wav) => RudidiZip.crc32(wav)));
  const destination = sink();
  const [zip, wavs] = timed(() => {
    const writer = RudidiZip.writer(destination.part);
    const count = benchWalk(exports, file, (wav, index) => writer.add(name(index), wav));
    writer.finish();
    return count;
  });
  const zipBytes = await destination.end();
  return `${render.toFixed(1)} ${crc.toFixed(1)} ${zip.toFixed(1)} ${wavs} ${zipBytes}`;
}

// The parts as Blob parts, the Blob read back for its size only.
const inPage = `async (arg, file) => {
  const bytes = Uint8Array.from(atob(RUDIDI_MODULE_BASE64), (c) => c.charCodeAt(0));
  const data = new Uint8Array(await file.arrayBuffer());
  return (${measure})(bytes, data, () => {
    const blob = RudidiZip.toBlob();
    return { part: blob.part, end: () => Promise.resolve(blob.blob().size) };
  });
}`;

if (mode === "--chromium") {
  inChromium({
    chromium: chromiumPath,
    nodeModules,
    folder: outFolder,
    scripts: [path.join(page, "rudidi-module.js"), path.join(__dirname, "module_walk.js"),
      zipWriter],
    file: input,
    measure: inPage,
    arg: null,
  }).then((line) => console.log(line));
} else {
  global.RudidiZip = require(path.resolve(zipWriter));
  const zipPath = path.join(outFolder, "all.zip");
  measure(moduleBytes(page), new Uint8Array(fs.readFileSync(input)), () => {
    const fd = fs.openSync(zipPath, "w");
    return {
      part: (part) => fs.writeSync(fd, part),
      end: () => {
        fs.closeSync(fd);
        const size = fs.statSync(zipPath).size;
        fs.rmSync(zipPath);
        return Promise.resolve(size);
      },
    };
  }).then((line) => console.log(line));
}
