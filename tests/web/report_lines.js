// How the page's tests report to ctest's log: a line for each test as it
// ends, indented by its nesting, with its time; a failure's error whole;
// a skip with its reason; and node:test's own counts at the end.
//
//   node --test-reporter=<this file> TEST.js ...
"use strict";
const util = require("util");

module.exports = async function* reportLines(source) {
  for await (const event of source) {
    const data = event.data;
    const indent = "  ".repeat(data.nesting || 0);
    if (event.type === "test:pass" || event.type === "test:fail") {
      const ms = data.details && data.details.duration_ms;
      const time = ms === undefined ? "" : ` (${ms.toFixed(0)} ms)`;
      if (data.skip !== undefined && data.skip !== false) {
        yield `${indent}- ${data.name}${time} # ${data.skip === true ? "skipped" : data.skip}\n`;
      } else if (event.type === "test:pass") {
        yield `${indent}passed: ${data.name}${time}\n`;
      } else {
        const error = data.details.error;
        const shown = error && error.cause !== undefined ? error.cause : error;
        yield `${indent}FAILED: ${data.name}${time}\n` +
          `${util.inspect(shown, { depth: 4 }).replace(/^/gm, `${indent}  `)}\n`;
      }
    } else if (event.type === "test:diagnostic") {
      yield `${indent}${data.message}\n`;
    }
  }
};
