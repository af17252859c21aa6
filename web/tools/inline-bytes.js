// Writes a file's bytes as a classic script that holds them in base64,
// under a global name: from file:// a browser fetches nothing beside the
// page but the scripts it names, so the conversion module and the bundled
// example come as scripts.
//
//   node inline-bytes.js NAME INPUT OUTPUT.js WHAT
"use strict";
const fs = require("fs");

const [name, inputPath, outputPath, what] = process.argv.slice(2);
const base64 = fs.readFileSync(inputPath).toString("base64");
fs.writeFileSync(outputPath, `// ${what}; made by the build.\nvar ${name} = "${base64}";\n`);
