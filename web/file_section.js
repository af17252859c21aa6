// One file's section of the page: its name and size, the words for a file
// the table cannot show, the table that grows as the file is read, and,
// once it is listed, its Save all and its go-to field. What became of the
// file comes back as an outcome: the words for the status line when the
// file is alone, and the short words when it is one of several.
//
// A classic script: it defines RudidiFileSection, and needs RudidiDom,
// RudidiNames, RudidiWords, RudidiRecords, RudidiFileTable and
// RudidiSaveAll, loaded before it.
"use strict";

var RudidiFileSection = (function () {
  // How often a table grows while its file is read: a layout after every
  // slice took firefox longer than the listing, and one every frame 1.8 s
  // of 9.
  var GROW_MS = 250;

  var element = RudidiDom.element;
  var fill = RudidiDom.fill;
  var words = RudidiWords;

  function outcome(name, full, short) {
    return { name: name, words: full, short: short };
  }

  function showError(section, parts) {
    var line = fill(element("p", "error"), parts);
    line.setAttribute("role", "alert");
    section.appendChild(line);
  }

  // A section for the file `name` in `results`, with its heading.
  function fileSection(results, name) {
    var section = element("section", "file");
    section.dataset.state = "reading";
    var head = element("div", "file-head");
    head.appendChild(fill(element("h2"), [{ name: name }]));
    section.appendChild(head);
    results.appendChild(section);
    return section;
  }

  // What a file that the table cannot show is, or null when there is a
  // table to show: [full words, short words].
  function refusal(conversion, file) {
    if (file.size > conversion.maxFileSize) {
      return [[{ name: file.name }, " is " + words.bytesText(file.size) + ", 2 GiB or more: too " +
        "large to read, as the command line refuses it. A record file must be smaller than " +
        "2 GiB."], "2 GiB or more, not read"];
    }
    if (file.size === 0) {
      return [[{ name: file.name }, " is empty: 0 bytes, no records."], "empty"];
    }
    return null;
  }

  // The form that goes to a record's row: "Go to record [ ] Go", and what
  // it found.
  function goToForm(table) {
    var name = RudidiNames.visibleName(table.file.name);
    var form = element("form", "goto");
    form.noValidate = true;
    var label = element("label", "", "Go to record ");
    var field = element("input");
    field.type = "number";
    field.min = "1";
    field.max = String(table.rows.records);
    field.step = "1";
    field.inputMode = "numeric";
    field.setAttribute("aria-label", "Go to record of " + name);
    label.appendChild(field);
    var go = element("button", "", "Go");
    go.type = "submit";
    go.setAttribute("aria-label", "Go to the record of " + name);
    var note = element("span", "goto-note note");
    note.setAttribute("role", "status");
    form.appendChild(label);
    form.appendChild(go);
    form.appendChild(note);
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      var number = Number(field.value);
      if (!/^\d+$/.test(field.value.trim()) || number < 1 || number > table.rows.records) {
        note.textContent = "There is no record " + field.value.trim() + ": the records are 1 to " +
          words.grouped(table.rows.records) + ".";
        return;
      }
      var found = table.rows.number(table.goTo(number));
      note.textContent = found === number ? "" : found > number ? "Record " + number +
        " is not in use: record " + found + " is the next that is." : "Record " + number +
        " is not in use: record " + found + " is the last that is.";
    });
    return form;
  }

  // Save all and its Cancel, in the file's heading.
  function addSaveAll(head, conversion, file, rows, tell) {
    var zipName = file.name + ".zip";
    var save = fill(element("button", "save-all"), ["Save all (", { name: zipName }, ")"]);
    save.type = "button";
    var cancel = element("button", "cancel", "Cancel");
    cancel.type = "button";
    cancel.hidden = true;
    cancel.setAttribute("aria-label", "Cancel saving " + RudidiNames.visibleName(zipName));
    RudidiSaveAll.attach(conversion, file, rows, save, cancel, tell);
    head.appendChild(save);
    head.appendChild(cancel);
    var saved = RudidiNames.savedName(zipName);
    if (saved !== zipName) {
      head.appendChild(fill(element("span", "saved-as"), ["saved as ", { name: saved }]));
    }
  }

  // Reads `file` into a table in `section` that goes in with the first
  // rows and grows every GROW_MS, with the progress told by tell(parts).
  // Resolves to { rows, table } (table null where no record is in use).
  function readInto(section, conversion, file, which, tell) {
    var table = null;
    var read = 0;
    var growTimer = null;
    function grow() {
      growTimer = null;
      if (table !== null) {
        table.layout(false);
      }
      tell(["Reading ", { name: file.name }, which + ": " + words.percent(read, file.size)]);
    }
    return RudidiRecords.listFile(conversion, file, file.name, function (rows) {
      if (table === null && rows.count > 0) {
        table = new RudidiFileTable(conversion, file, rows, tell);
        section.appendChild(table.wrap);
        table.layout(true);
      } else if (growTimer === null) {
        growTimer = setTimeout(grow, GROW_MS);
      }
    }, function (done) {
      read = done;
    }).then(function (rows) {
      return { rows: rows, table: table };
    }, function (error) {
      throw { table: table, error: error };
    }).finally(function () {
      if (growTimer !== null) {
        clearTimeout(growTimer);
      }
    });
  }

  // Lists `file`, the `position`th of `total` taken in at once, in a
  // section of its own in `results`; resolves to its outcome.
  function list(results, conversion, file, position, total, tell) {
    var section = fileSection(results, file.name);
    var head = section.firstChild;
    var summary = element("p", "summary", words.bytesText(file.size));
    head.appendChild(summary);
    var refused = refusal(conversion, file);
    if (refused !== null) {
      showError(section, refused[0]);
      section.dataset.state = "refused";
      return Promise.resolve(outcome(file.name, refused[0], refused[1]));
    }
    if (!conversion.endsWhole(file.size)) {
      section.appendChild(fill(element("p", "note cut"), [{ name: file.name },
        " does not end at the end of a record: it is read as records all the same, as on the " +
        "command line, and the bytes its last record lacks read as 0."]));
    }
    var which = total > 1 ? " (" + (position + 1) + " of " + total + ")" : "";
    return readInto(section, conversion, file, which, tell).then(function (listed) {
      var rows = listed.rows;
      var counted = rows.count + " of " + rows.records + " records in use";
      summary.textContent = words.bytesText(file.size) + "; " + counted;
      if (rows.count === 0) {
        showError(section, ["no record in use, nothing to save"]);
        section.dataset.state = "empty";
      } else {
        listed.table.complete();
        addSaveAll(head, conversion, file, rows, tell);
        section.insertBefore(goToForm(listed.table), listed.table.wrap);
        section.dataset.state = "listed";
      }
      return outcome(file.name, [{ name: file.name }, ": " + counted + "."], counted);
    }, function () {
      var failed = words.readFailure(file.name, ["Its records were not listed."]);
      showError(section, failed);
      section.dataset.state = "failed";
      return outcome(file.name, failed, "could not be read");
    });
  }

  // A folder dropped in place of a file.
  function folder(results, name) {
    var section = fileSection(results, name);
    var said = [{ name: name }, " is a folder, not a record file: choose or drop the " +
      "record files in it."];
    showError(section, said);
    section.dataset.state = "refused";
    return outcome(name, said, "a folder, not read");
  }

  return { list: list, folder: folder };
})();
