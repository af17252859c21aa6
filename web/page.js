// The page's start: the module started and warmed, the legend of the
// columns, and the files taken in, picked, dropped or the bundled example,
// each listed in a section of its own (RudidiFileSection), one file after
// the other, with what became of them said in the status line.
//
// A classic script, the page's last: it needs RUDIDI_EXAMPLE_BASE64,
// RUDIDI_COLUMNS, RudidiConversion, RudidiSliceWorker, RudidiDom and
// RudidiFileSection, loaded before it.
"use strict";

(function () {
  // How often the renders of the example warm the module at load.
  var WARM_ROUNDS = 60;

  var statusLine = document.getElementById("status");
  var results = document.getElementById("results");
  var input = document.getElementById("files");
  var listing = Promise.resolve();

  function setStatus(parts) {
    RudidiDom.fill(statusLine, parts);
  }

  // What each column means, its *words* in bold.
  function fillLegend() {
    var list = document.getElementById("legend-list");
    /* global RUDIDI_COLUMNS */
    RUDIDI_COLUMNS.forEach(function (column) {
      list.appendChild(RudidiDom.element("dt", "", column.name));
      var meaning = RudidiDom.element("dd");
      column.meaning.split("*").forEach(function (piece, i) {
        meaning.appendChild(i % 2 === 1 ? RudidiDom.element("b", "", piece)
          : document.createTextNode(piece));
      });
      list.appendChild(meaning);
    });
  }

  // The status line once a batch of files is done: a file's own words
  // when it was alone, else "4 files read: " and each file's short words.
  function batchWords(outcomes) {
    if (outcomes.length === 1) {
      return outcomes[0].words;
    }
    var parts = [outcomes.length + " files read: "];
    outcomes.forEach(function (done, i) {
      parts.push({ name: done.name }, ", " + done.short + (i + 1 < outcomes.length ? "; " : "."));
    });
    return parts;
  }

  // Shows the files of a drop or of the example in the file input, as if
  // they had been chosen there (where the browser lets a page set them).
  function showChosen(files) {
    try {
      var transfer = new DataTransfer();
      files.forEach(function (file) {
        transfer.items.add(file);
      });
      input.files = transfer.files;
    } catch (error) {
      // The input then says what it said before.
    }
  }

  // Lists `entries` ({ file } or { folder }: a name) one after the other,
  // in the order given, and then says what became of each.
  function takeEntries(conversion, entries) {
    listing = listing.then(async function () {
      var outcomes = [];
      for (var i = 0; i < entries.length; i++) {
        var entry = entries[i];
        outcomes.push(entry.folder !== undefined ? RudidiFileSection.folder(results, entry.folder)
          : await RudidiFileSection.list(results, conversion, entry.file, i, entries.length,
            setStatus));
      }
      if (outcomes.length > 0) {
        setStatus(batchWords(outcomes));
      }
    });
  }

  // What a drop holds: each item's file, or the name of a folder. Where
  // the browser does not tell folders from files, every item is a file.
  function droppedEntries(transfer) {
    var entries = [];
    var items = transfer.items;
    for (var i = 0; i < transfer.files.length; i++) {
      var item = items && items[i];
      var entry = item && item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
      if (entry && entry.isDirectory) {
        entries.push({ folder: entry.name });
      } else {
        entries.push({ file: transfer.files[i] });
      }
    }
    return entries;
  }

  function filesOf(entries) {
    return entries.filter(function (entry) {
      return entry.file !== undefined;
    }).map(function (entry) {
      return entry.file;
    });
  }

  function watchInput(conversion) {
    // The input keeps showing what was chosen; it is emptied as its picker
    // opens, so that the same file chosen again is read again, and given
    // back its files where the picker is closed with none.
    var before = null;
    input.addEventListener("click", function () {
      before = input.files;
      input.value = "";
    });
    input.addEventListener("cancel", function () {
      if (before !== null && before.length > 0) {
        showChosen(Array.from(before));
      }
    });
    input.addEventListener("change", function () {
      takeEntries(conversion, Array.prototype.map.call(input.files, function (file) {
        return { file: file };
      }));
    });
    var drop = document.getElementById("drop");
    document.addEventListener("dragover", function (event) {
      event.preventDefault();
      drop.classList.add("over");
    });
    document.addEventListener("dragleave", function () {
      drop.classList.remove("over");
    });
    document.addEventListener("drop", function (event) {
      event.preventDefault();
      drop.classList.remove("over");
      var entries = droppedEntries(event.dataTransfer);
      showChosen(filesOf(entries));
      takeEntries(conversion, entries);
    });
  }

  // The bundled example, as a file dropped on the page.
  function offerExample(conversion, bytes) {
    var button = document.getElementById("example");
    button.hidden = false;
    button.addEventListener("click", function () {
      var file = new File([bytes], "KRX.DAT", { type: "application/octet-stream" });
      showChosen([file]);
      takeEntries(conversion, [{ file: file }]);
    });
  }

  // Whether a worker can read files here is tried while the module starts.
  RudidiSliceWorker.start();
  fillLegend();
  RudidiConversion.load().then(function (conversion) {
    /* global RUDIDI_EXAMPLE_BASE64 */
    var example = RudidiConversion.decodeBase64(RUDIDI_EXAMPLE_BASE64);
    // The engine compiles the module's loops for speed once they have run
    // a while: the example's records, rendered over and over, run them
    // before the first file does.
    conversion.warm(example, WARM_ROUNDS);
    watchInput(conversion);
    offerExample(conversion, example);
    document.body.dataset.ready = "1";
  }, function () {
    setStatus(["The converter could not be started in this browser: it needs WebAssembly."]);
  });
})();
