// What the page's benches share under node: the module's bytes as the
// page has them (rudidi-module.js), and runs of a bench's measuring
// function in headless chromium, in a page opened from file:// under the
// page's own Content-Security-Policy, with the page's scripts that it names
// loaded as the page loads them (classic scripts of the same folder) and
// the record file given to a file input, as a user gives it. The function
// gets `arg` and that File, and resolves to the line the bench prints.
"use strict";
const fs = require("fs");
const path = require("path");
const url = require("url");
const vm = require("vm");

function moduleBytes(page) {
  const context = { atob };
  vm.createContext(context);
  vm.runInContext(fs.readFileSync(path.join(page, "rudidi-module.js"), "utf8"), context);
  return Buffer.from(vm.runInContext("RUDIDI_MODULE_BASE64", context), "base64");
}

// The policy of web/index.html.
const POLICY = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:";

// The bench's page open in headless chromium, the file given to its
// input: { run(measure, arg), close() }, where run evaluates `measure`
// (the text of a function of `arg` and the File) in the page.
async function openInChromium({ chromium, nodeModules, folder, scripts, file }) {
  const { chromium: browsers } = require(path.resolve(nodeModules, "playwright-core"));
  const page = path.join(folder, "bench.html");
  const tags = scripts.map((script) => `<script src="${path.basename(script)}"></script>`);
  for (const script of scripts) {
    fs.copyFileSync(script, path.join(folder, path.basename(script)));
  }
  fs.writeFileSync(page, `<!DOCTYPE html><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${POLICY}">
${tags.join("\n")}<input type="file">`);
  const browser = await browsers.launch({ executablePath: chromium, headless: true });
  try {
    const tab = await browser.newPage();
    tab.setDefaultTimeout(600000);
    await tab.goto(url.pathToFileURL(page).href);
    await tab.locator("input").setInputFiles(file);
    return {
      // Evaluated as an expression by the browser's own protocol, which
      // the policy does not govern; what it runs is the page's own.
      run: (measure, arg) => tab.evaluate(
        `(${measure})(${JSON.stringify(arg)}, document.querySelector("input").files[0])`),
      close: () => browser.close(),
    };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

async function inChromium({ measure, arg, ...where }) {
  const opened = await openInChromium(where);
  try {
    return await opened.run(measure, arg);
  } finally {
    await opened.close();
  }
}

module.exports = { moduleBytes, openInChromium, inChromium };
