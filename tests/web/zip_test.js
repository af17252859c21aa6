// rudidi-<version>-web.zip as a user gets it, unpacked by unzip: one folder
// that holds the page's files, each the bytes the build made, README.txt,
// the bundled example and the licences, and nothing else. README.txt has
// Windows' line endings, which every system's viewer shows; it names the
// version, every column of `rudidi --list`, every licence the zip holds,
// and no file that the zip does not hold, and says how to open the page
// and try the example.
//
// With --browser chromium: unpacked and opened from file:// in headless
// chromium, its table of the example is `rudidi --list`'s and its WAVs
// rudidi's.
//
//   node zip_test.js --zip PATH --version VERSION --page FOLDER --page-files "A;B;..."
//        --rudidi PATH --example PATH --license PATH --node-modules FOLDER --scratch FOLDER
//        [--browser chromium]
"use strict";
const assert = require("node:assert/strict");
const { test, before, after } = require("node:test");
const fs = require("fs");
const path = require("path");
const url = require("url");
const { options, cleanups, cleanUp, scratchFolder, browserTemporaryFolder, run, nativeOutputs,
  skipWhole } = require("./support.js");
const { ENGINES } = require("./engines.js");
const { readZip } = require("./zip_reading.js");

const args = options(["zip", "version", "page", "page-files", "rudidi", "example", "license",
  "node-modules", "scratch", "browser"]);
const PAGE_FILES = args["page-files"].split(";");
// What the zip adds to the page for a user who has only the zip.
const ADDED = ["README.txt", "examples/KRX.DAT"];
const TEST_MS = 120000;
const folder = path.basename(args.zip, ".zip");

if (run("sh", ["-c", "command -v unzip"]).status !== 0) {
  skipWhole("zip_test", "unzip is not installed (apt-get install unzip)");
}
const chromium = ENGINES.find((engine) => engine.name === args.browser);
if (args.browser && chromium.missing()) {
  skipWhole("zip_test", chromium.missing());
}

// The names of a zip's entries, in its order, and the zip unpacked into
// `into`, by unzip.
function unzip(zip, into) {
  const listed = run("unzip", ["-Z1", zip]);
  assert.equal(listed.status, 0, `unzip -Z1 ${zip}: ${listed.stdout}${listed.stderr}`);
  const unpacked = run("unzip", ["-q", zip, "-d", into]);
  assert.equal(unpacked.status, 0, `unzip ${zip}: ${unpacked.stdout}${unpacked.stderr}`);
  return listed.stdout.split("\n").filter((name) => name !== "");
}

// The files that `text` names: words that end in a document's or a page
// file's extension, LICENSE and LICENSE.<part>, and paths, without the
// punctuation around them or the zip's folder before them; not a URL.
function namedFiles(text) {
  const names = new Set();
  for (const word of text.split(/\s+/)) {
    const name = word.replace(/^[("']+/, "").replace(/[)"',.;:]+$/, "");
    if (/^[\w.-]*\w\.(txt|html|js|css|svg|md|png|exe|cmd)$|^LICENSE\b|\//.test(name) &&
      !name.includes("://")) {
      names.add(name.startsWith(`${folder}/`) ? name.slice(folder.length + 1) : name);
    }
  }
  return [...names].sort();
}

// What README.txt may name beyond the zip's files: the Windows zip's manual.
const ELSEWHERE = ["rudidi.html"];

let scratch;
let entries;
let unpacked;

before(() => {
  scratch = scratchFolder(args.scratch);
  entries = unzip(args.zip, scratch);
  unpacked = path.join(scratch, folder);
});
after(cleanUp);

if (!args.browser) {
  test("the zip holds one folder of the page's files, README.txt and the example", () => {
    assert.deepEqual([...entries].sort(),
      [...PAGE_FILES, ...ADDED].map((file) => `${folder}/${file}`).sort());
    for (const file of PAGE_FILES) {
      assert.ok(fs.readFileSync(path.join(unpacked, file)).equals(
        fs.readFileSync(path.join(args.page, file))), `${file} in the zip differs from the page's`);
    }
    assert.ok(fs.readFileSync(path.join(unpacked, "examples", "KRX.DAT")).equals(
      fs.readFileSync(args.example)), "the zip's examples/KRX.DAT is not the bundled example");
  });

  test("every entry is dated 2000-01-01 00:00:00 and carries nothing of the build's files", () => {
    for (const entry of readZip(fs.readFileSync(args.zip)).entries) {
      assert.equal(entry.time.getTime(), new Date(2000, 0, 1).getTime(), `${entry.name}'s time`);
      assert.deepEqual(entry.extras, [0, 0], `${entry.name}'s extra fields`);
    }
  });

  test("its licence is rudidi's", () => {
    assert.ok(fs.readFileSync(path.join(unpacked, "LICENSE")).equals(
      fs.readFileSync(args.license)), "the zip's LICENSE is not the project's");
  });

  test("README.txt has CR LF lines and names the version, the example and the manual", () => {
    const bytes = fs.readFileSync(path.join(unpacked, "README.txt"), "latin1");
    assert.match(bytes, /\r\n$/);
    assert.doesNotMatch(bytes, /[^\r]\n|\r[^\n]/, "a line of README.txt does not end in CR LF");
    const text = bytes.replace(/\r\n/g, "\n");
    assert.ok(text.startsWith(`rudidi ${args.version} `),
      "README.txt does not begin with the version");
    for (const topic of ["index.html", "file://", "static web server", "python3 -m http.server",
      "\"Try the example\"", "examples/KRX.DAT", "man rudidi", "rudidi.html", "LICENSE"]) {
      assert.ok(text.includes(topic), `README.txt does not say ${topic}`);
    }
  });

  test("README.txt names only files the zip holds, and every licence in it", () => {
    const text = fs.readFileSync(path.join(unpacked, "README.txt"), "latin1");
    const named = namedFiles(text);
    const held = entries.map((entry) => entry.slice(folder.length + 1));
    for (const name of named) {
      assert.ok(held.includes(name) || ELSEWHERE.includes(name),
        `README.txt names ${name}, which the zip does not hold`);
    }
    for (const licence of held.filter((name) => /^LICENSE/.test(name))) {
      assert.ok(named.includes(licence), `README.txt does not name ${licence}`);
    }
  });

  test("README.txt says what each column of rudidi --list means", () => {
    const listed = run(args.rudidi, ["--list", args.example]);
    assert.equal(listed.status, 0, listed.stdout);
    const columns = listed.stdout.split("\n")[0].trim().split(/ +/);
    assert.deepEqual(columns.slice(0, 2), ["record", "slots"], "rudidi --list's heading");
    const text = fs.readFileSync(path.join(unpacked, "README.txt"), "latin1");
    for (const column of columns) {
      assert.match(text, new RegExp(`\\r\\n  ${column} +\\S`), `README.txt does not say what ` +
        `${column} means`);
    }
  });
} else {
  // The two ways a user of the zip alone tries it: the page's button, and
  // the zip's example picked.
  const WAYS = [
    ["Try the example", (page) => page.click("#example")],
    ["examples/KRX.DAT picked", (page) => page.setFiles("input[type=file]",
      [path.join(unpacked, "examples", "KRX.DAT")])]];
  for (const [index, [way, load]] of WAYS.entries()) {
    test(`unpacked and opened from file://, ${way}: it lists and saves the example as rudidi does`, {
      timeout: TEST_MS }, async () => {
      const session = await chromium.start({ nodeModules: args["node-modules"],
        folder: browserTemporaryFolder(), sound: {} });
      cleanups.push(() => session.close());
      const page = await session.open(1280, 800);
      await page.goto(url.pathToFileURL(path.join(unpacked, "index.html")).href);
      await load(page);
      const expected = nativeOutputs(args.rudidi, args.example, "KRX.DAT",
        path.join(scratch, `native-${index}`));
      const rows = await page.evaluate(async () => {
        while (!document.querySelector("section.file[data-state='listed']")) {
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return Array.from(document.querySelectorAll("tbody tr")).map((line) =>
          Array.from(line.cells).slice(0, 7).map((cell) => cell.textContent));
      });
      assert.deepEqual(rows, expected.rows);
      const zip = await page.download(() => page.click("section.file button.save-all"));
      const saved = path.join(scratch, `saved-${index}.zip`);
      fs.writeFileSync(saved, zip.bytes);
      const names = unzip(saved, path.join(scratch, `saved-${index}`));
      assert.deepEqual([...names].sort(), [...expected.wavs.keys()]);
      for (const [name, bytes] of expected.wavs) {
        assert.ok(fs.readFileSync(path.join(scratch, `saved-${index}`, name)).equals(bytes),
          `${name} from the unpacked page differs`);
      }
    });
  }
}
