// Writes the web zip with the page's own zip writer: each file given as
// NAME=PATH becomes the entry FOLDER/NAME, in the order given, every entry
// dated 2000-01-01 00:00:00 and carrying nothing of the file system's, so
// that the same files always give the same zip.
//
//   node make-zip.js ZIP_WRITER.js OUTPUT.zip FOLDER NAME=PATH ...
"use strict";
const fs = require("fs");
const path = require("path");

const [writerPath, outputPath, folder, ...files] = process.argv.slice(2);
const RudidiZip = require(path.resolve(writerPath));
// Local midnight: the zip's times are local, so any zone gives these fields.
const DATE = new Date(2000, 0, 1, 0, 0, 0);

const parts = [];
const zip = RudidiZip.writer((part) => parts.push(Buffer.from(part)), DATE);
for (const file of files) {
  const at = file.indexOf("=");
  zip.add(`${folder}/${file.slice(0, at)}`, fs.readFileSync(file.slice(at + 1)));
}
zip.finish();
fs.writeFileSync(outputPath, Buffer.concat(parts));
