// File names as the page shows and saves them: shown as text that can be
// seen (its bidirectional controls, which would reorder the text around
// them, shown by their code points), and saved under a name that every
// browser keeps, so that the page can say what a WAV or a zip is saved as.
// Pure functions of a name.
//
// A classic script: it defines RudidiNames. It runs in a browser and under
// node.
"use strict";

var RudidiNames = (function () {
  // The bidirectional controls, as the body of a character class.
  var BIDI = "\\u061c\\u200e\\u200f\\u202a-\\u202e\\u2066-\\u2069";
  var BIDI_CONTROLS = new RegExp("[" + BIDI + "]", "g");
  // Browsers change characters that a file name cannot hold on some
  // system (each its own set: these are all of them), controls and the
  // bidirectional controls, and leading spaces and dots.
  var UNSAFE = new RegExp("[\\u0000-\\u001f\\u007f-\\u009f" + BIDI + "\"%*/:<>?\\\\|~]", "g");
  // The longest saved name: below what a file system holds, less the room
  // a browser keeps for its partial download's suffix. A longer one loses
  // the end of its stem, never a WAV's record number and extension or a
  // zip's extension at its end.
  var NAME_BYTES = 240;
  var UTF8 = new TextEncoder();

  function visibleName(name) {
    return name.replace(BIDI_CONTROLS, function (control) {
      return "[U+" + control.charCodeAt(0).toString(16).toUpperCase() + "]";
    });
  }

  function utf8Length(text) {
    return UTF8.encode(text).length;
  }

  // The name a download of `name` is given: `name` itself where every
  // browser keeps it.
  function savedName(name) {
    var safe = name.replace(UNSAFE, "_").replace(/^[ .]+/, function (run) {
      return run.replace(/./g, "_");
    });
    if (utf8Length(safe) <= NAME_BYTES) {
      return safe;
    }
    var tail = /(\d+\.wav|\.zip)$/.exec(safe);
    tail = tail === null ? "" : tail[0];
    var stem = Array.from(safe.slice(0, safe.length - tail.length));
    while (utf8Length(stem.join("") + "_" + tail) > NAME_BYTES) {
      stem.pop();
    }
    return stem.join("") + "_" + tail;
  }

  return { visibleName: visibleName, savedName: savedName, utf8Length: utf8Length,
    NAME_BYTES: NAME_BYTES };
})();

if (typeof module !== "undefined") {
  module.exports = RudidiNames;
}
