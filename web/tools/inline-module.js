// Writes the conversion module as a classic script that holds it in base64:
// from file:// a browser fetches no .wasm, but it runs a script beside the
// page.  node inline-module.js MODULE.wasm OUTPUT.js
"use strict";
const fs = require("fs");

const [modulePath, outputPath] = process.argv.slice(2);
const base64 = fs.readFileSync(modulePath).toString("base64");
fs.writeFileSync(
  outputPath,
  "// The conversion module, compiled from src/conversion/ and src/web/; made by the build.\n" +
    `var RUDIDI_MODULE_BASE64 = "${base64}";\n`,
);
