// Stands in for node where a test needs a newer one: it runs none of the
// test, says why it skips, and ends as a skip (77), or as a failure under
// RUDIDI_REQUIRE_TOOLS.
//   node skip_test.js REASON [NODE OPTIONS] TEST.js [ITS ARGUMENTS]
"use strict";
const path = require("path");
const { skipWhole } = require("./support.js");

const [reason, ...rest] = process.argv.slice(2);
const test = rest.find((arg) => !arg.startsWith("-") && arg.endsWith(".js"));
skipWhole(path.basename(test, ".js"), reason);
