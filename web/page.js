// The page's start and its intake: the legend of the columns, the module
// started and warmed, and the files taken in, picked, dropped or the
// bundled example, from the moment the page has loaded: what comes before
// the module is ready waits for it. Each file is listed in a section of
// its own (RudidiFileSection), one after the other; a file of a name
// already on the page takes the first one's place. The status line says
// what became of a batch of files, and "Save all files" saves the WAVs of
// every file listed in one zip.
//
// A classic script, the page's last: it needs RUDIDI_EXAMPLE_BASE64,
// RUDIDI_COLUMNS, RudidiConversion, RudidiSliceWorker, RudidiDom,
// RudidiSaveAll and RudidiFileSection, loaded before it.
"use strict";

(function () {
  // How often the renders of the example warm the module at load.
  var WARM_ROUNDS = 60;
  var ALL_FILES_ZIP = "rudidi-wavs.zip";

  var statusLine = document.getElementById("status");
  var results = document.getElementById("results");
  var input = document.getElementById("files");
  var allFiles = document.getElementById("all-files");
  /* global RUDIDI_EXAMPLE_BASE64 */
  var example = RudidiConversion.decodeBase64(RUDIDI_EXAMPLE_BASE64);
  // The sections of the page, in its order.
  var sections = [];
  var listing = null;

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

  // The status line once a batch of files is done: "4 files read: " and
  // each file's short words; nothing for a file alone, whose own line has
  // said it.
  function batchWords(outcomes) {
    if (outcomes.length === 1) {
      return [];
    }
    var parts = [outcomes.length + " files read: "];
    outcomes.forEach(function (done, i) {
      parts.push({ name: done.name }, ", " + done.short + (i + 1 < outcomes.length ? "; " : "."));
    });
    return parts;
  }

  // The files whose WAVs "Save all files" saves: every file listed with a
  // record in use.
  function savedFiles(conversion) {
    return sections.filter(function (section) {
      return section.rows !== null && section.rows.count > 0 && section.table !== null;
    }).map(function (section) {
      return { conversion: conversion, file: section.file, rows: section.rows };
    });
  }

  function showAllFiles() {
    allFiles.hidden = savedFiles(null).length < 2;
  }

  function removed(section) {
    sections.splice(sections.indexOf(section), 1);
    showAllFiles();
  }

  // A section for `name`, in place of the one of that name where there is
  // one.
  function sectionFor(name) {
    var old = sections.find(function (section) {
      return section.name === name;
    });
    var section = new RudidiFileSection(results, name, old, removed);
    if (old) {
      old.remove();
      sections[sections.indexOf(old)] = section;
    } else {
      sections.push(section);
    }
    return section;
  }

  // Lists `entries` ({ file } or { folder }: a name) one after the other,
  // in the order given, once the module is ready, and then says what
  // became of each.
  function takeEntries(entries) {
    listing = listing.then(async function (conversion) {
      var outcomes = [];
      for (var i = 0; i < entries.length; i++) {
        var entry = entries[i];
        if (entry.folder !== undefined) {
          outcomes.push(sectionFor(entry.folder).folder());
        } else {
          outcomes.push(await sectionFor(entry.file.name).list(conversion, entry.file, i,
            entries.length));
        }
        showAllFiles();
      }
      setStatus(batchWords(outcomes));
      return conversion;
    });
    listing.catch(function () {});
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

  function watchInput() {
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
      takeEntries(Array.prototype.map.call(input.files, function (file) {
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
      takeEntries(entries);
    });
    // The bundled example, as a file dropped on the page.
    document.getElementById("example").addEventListener("click", function () {
      var file = new File([example], "KRX.DAT", { type: "application/octet-stream" });
      showChosen([file]);
      takeEntries([{ file: file }]);
    });
  }

  function watchSaveAllFiles(ready) {
    var status = document.getElementById("save-files-status");
    ready.then(function (conversion) {
      RudidiSaveAll.attach(document.getElementById("save-files"),
        document.getElementById("save-files-cancel"), ALL_FILES_ZIP, function () {
          return savedFiles(conversion);
        }, function (parts, isError) {
          RudidiDom.fill(status, parts);
          status.classList.toggle("error", Boolean(isError));
        });
    }, function () {});
  }

  // Whether a worker can read files here is tried while the module starts.
  RudidiSliceWorker.start();
  fillLegend();
  var ready = RudidiConversion.load().then(function (conversion) {
    // The engine compiles the module's loops for speed once they have run
    // a while: the example's records, rendered over and over, run them
    // before the first file does.
    conversion.warm(example, WARM_ROUNDS);
    document.body.dataset.ready = "1";
    return conversion;
  });
  ready.catch(function () {
    setStatus(["The converter could not be started in this browser: it needs WebAssembly."]);
  });
  listing = ready;
  watchInput();
  watchSaveAllFiles(ready);
})();
