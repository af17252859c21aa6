// One file's section of the page. Its head holds the file's name and size,
// its Save all, Cancel and Remove, the line that tells what becomes of the
// file (its progress, its outcome, every failure of it or of one of its
// records, each said once, there) and the go-to field; at phone width it
// stays in view while the section is scrolled through. Below it the table
// grows as the file is read, with a link past it. What became of the file
// comes back as an outcome, in short words, for the status line to say of
// a batch of several files.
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
  // Thrown into a listing whose section was removed, to stop it.
  var REMOVED = { removed: true };

  var element = RudidiDom.element;
  var fill = RudidiDom.fill;
  var words = RudidiWords;
  var count = 0;


  function button(className, text, label) {
    var made = element("button", className, text);
    made.type = "button";
    if (label) {
      made.setAttribute("aria-label", label);
    }
    return made;
  }

  // A section for the file `name`, put in `results` in place of `old`
  // where given, else after the others; onRemove(section) is called when
  // the person removes it.
  function FileSection(results, name, old, onRemove) {
    var self = this;
    this.id = "file" + ++count;
    this.name = name;
    this.file = null;
    this.rows = null;
    this.table = null;
    this.saving = null;
    this.removed = false;
    this.element = element("section", "file");
    this.element.dataset.state = "reading";
    this.element.setAttribute("aria-labelledby", this.id + "-name");
    this.head = element("div", "file-head");
    var title = fill(element("h2"), [{ name: name }]);
    title.id = this.id + "-name";
    this.summary = element("p", "summary");
    this.actions = element("div", "file-actions");
    var remove = button("remove", "Remove", "Remove " + RudidiNames.visibleName(name));
    remove.addEventListener("click", function () {
      self.remove();
      onRemove(self);
    });
    this.actions.appendChild(remove);
    this.status = element("p", "file-status");
    this.status.setAttribute("role", "status");
    this.head.appendChild(title);
    this.head.appendChild(this.summary);
    this.head.appendChild(this.actions);
    this.head.appendChild(this.status);
    this.element.appendChild(this.head);
    if (old) {
      results.replaceChild(this.element, old.element);
    } else {
      results.appendChild(this.element);
    }
  }

  // Tells what becomes of the file, in its own line.
  FileSection.prototype.say = function (parts, isError) {
    fill(this.status, parts);
    this.status.classList.toggle("error", Boolean(isError));
  };

  // The section leaves the page, with its table, its sound and its save.
  FileSection.prototype.remove = function () {
    this.removed = true;
    if (this.saving !== null) {
      this.saving.cancel();
    }
    if (this.table !== null) {
      this.table.destroy();
    }
    this.element.remove();
  };

  // The section's state, and the outcome: the file's name and the short
  // words for a batch of several.
  FileSection.prototype.done = function (state, short) {
    this.element.dataset.state = state;
    return { name: this.name, short: short };
  };

  // What a file that the table cannot show is, said in its line: null
  // where there is a table to show.
  FileSection.prototype.refusal = function (conversion, file) {
    var name = { name: file.name };
    if (file.size > conversion.maxFileSize) {
      var large = [name, " is " + words.bytesText(file.size) + ", 2 GiB or more: too large to " +
        "read, as the command line refuses it. A record file must be smaller than 2 GiB."];
      this.say(large, true);
      return Promise.resolve(this.done("refused", "2 GiB or more, not read"));
    }
    if (conversion.recordCount(file.size) > 0) {
      return null;
    }
    // Nothing of a file without records is read but this: a file gone
    // since it was chosen may read as 0 bytes, and must not pass for an
    // empty one.
    var self = this;
    return file.slice(0, 1).arrayBuffer().then(function () {
      var none = file.size === 0 ? [name, " is empty: 0 bytes, no records."]
        : [name, " holds no record: " + words.bytesText(file.size) + ", a header at most."];
      if (file.size > 0) {
        self.summary.textContent = words.bytesText(file.size) + "; " + words.inUseText(0, 0);
      }
      self.say(none, false);
      return self.done("empty", file.size === 0 ? "empty" : "no record");
    }, function () {
      var gone = words.readFailure(file.name, ["Its records were not listed."]);
      self.say(gone, true);
      return self.done("failed", "could not be read");
    });
  };

  // The form that goes to a record's row: "Go to record [ ] Go", and what
  // it found.
  FileSection.prototype.goToForm = function () {
    var table = this.table;
    var name = RudidiNames.visibleName(this.name);
    var records = table.rows.records;
    var form = element("form", "goto");
    form.noValidate = true;
    var label = element("label", "", "Go to record ");
    var field = element("input");
    field.type = "text";
    field.inputMode = "numeric";
    field.autocomplete = "off";
    field.setAttribute("aria-label", "Go to record of " + name);
    label.appendChild(field);
    var go = button("", "Go", "Go to the record of " + name);
    go.type = "submit";
    var note = element("span", "goto-note note");
    note.setAttribute("role", "status");
    form.appendChild(label);
    form.appendChild(go);
    form.appendChild(note);
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      var typed = field.value.trim();
      var number = Number(typed);
      if (typed === "") {
        note.textContent = "Type a record's number: the records are 1 to " +
          words.grouped(records) + ".";
        return;
      }
      if (!/^\d+$/.test(typed) || number < 1 || number > records) {
        note.textContent = "There is no record " + (/^\d+$/.test(typed) ? words.grouped(number)
          : typed) + ": the records are 1 to " + words.grouped(records) + ".";
        return;
      }
      var found = table.rows.number(table.goTo(number));
      note.textContent = found === number ? "" : "Record " + words.grouped(number) +
        " is not in use: record " + words.grouped(found) + (found > number ? " is the next that is."
          : " is the last that is.");
    });
    return form;
  };

  // Save all and its Cancel, in the file's head, and what the zip's names
  // are where they are not the command line's.
  FileSection.prototype.addSaveAll = function (conversion) {
    var self = this;
    var zipName = RudidiNames.savedName(this.name + ".zip");
    var save = fill(element("button", "save-all"), ["Save all (", { name: this.name + ".zip" },
      ")"]);
    save.type = "button";
    var cancel = button("cancel", "Cancel", "Cancel saving " + RudidiNames.visibleName(zipName));
    cancel.hidden = true;
    this.saving = RudidiSaveAll.attach(save, cancel, zipName, function () {
      return [{ conversion: conversion, file: self.file, rows: self.rows }];
    }, function (parts, isError) {
      self.say(parts, isError);
    });
    this.actions.insertBefore(cancel, this.actions.firstChild);
    this.actions.insertBefore(save, cancel);
    var notes = [];
    if (zipName !== this.name + ".zip") {
      notes.push(["saved as ", { name: zipName }]);
    }
    var renamed = RudidiSaveAll.renamedWords(this.rows);
    if (renamed !== null) {
      notes.push(renamed);
    }
    notes.forEach(function (parts) {
      self.actions.appendChild(fill(element("span", "saved-as"), parts));
    });
  };

  // The link past the table, and where it leads.
  FileSection.prototype.addSkipLink = function () {
    var after = element("p", "after-table");
    after.tabIndex = -1;
    var skip = fill(element("a", "skip-table"), ["Skip past the table of ", { name: this.name }]);
    skip.href = "#" + this.id + "-after";
    after.id = this.id + "-after";
    skip.addEventListener("click", function (event) {
      event.preventDefault();
      after.focus();
    });
    this.element.insertBefore(skip, this.table.wrap);
    this.element.appendChild(after);
  };

  // Reads `file` into a table that goes in with the first rows and grows
  // every GROW_MS, with the progress told in the file's line. Resolves to
  // the rows; rejects with the records read so far where the file cannot
  // be read to its end.
  FileSection.prototype.readInto = function (conversion, file, which) {
    var self = this;
    var read = 0;
    var recordsRead = 0;
    var growTimer = null;
    function grow() {
      growTimer = null;
      if (self.table !== null) {
        self.table.layout(false);
      }
      self.say(["Reading ", { name: file.name }, which + ": " + words.percent(read, file.size)],
        false);
    }
    return RudidiRecords.listFile(conversion, file, file.name, function (rows) {
      if (self.removed) {
        throw REMOVED;
      }
      if (self.table === null && rows.count > 0) {
        self.table = new RudidiFileTable(conversion, file, rows, function (parts) {
          self.say(parts, true);
        }, function () {
          return self.head.getBoundingClientRect().bottom;
        });
        self.element.appendChild(self.table.wrap);
        self.table.layout(true);
      } else if (growTimer === null) {
        growTimer = setTimeout(grow, GROW_MS);
      }
    }, function (done) {
      read = done;
      recordsRead = conversion.recordCount(done);
    }).catch(function (error) {
      throw { error: error, recordsRead: recordsRead };
    }).finally(function () {
      if (growTimer !== null) {
        clearTimeout(growTimer);
      }
    });
  };

  // The file's rows are all read: its counts, and Save all and the go-to
  // field where a record is in use.
  FileSection.prototype.listed = function (conversion, rows) {
    var counted = words.inUseText(rows.count, rows.records);
    this.rows = rows;
    this.summary.textContent = words.bytesText(this.file.size) + "; " + counted;
    if (rows.count === 0) {
      var none = ["No record of ", { name: this.name }, " is in use: there is nothing to save."];
      this.say(none, false);
      return this.done("empty", counted);
    }
    this.table.complete();
    this.addSaveAll(conversion);
    this.head.appendChild(this.goToForm());
    this.addSkipLink();
    var said = [{ name: this.name }, ": " + counted + "."];
    this.say(said, false);
    return this.done("listed", counted);
  };

  // The read stopped: what was read of the file is not shown, since none
  // of its records can be played or saved now.
  FileSection.prototype.failed = function (recordsRead) {
    if (this.table !== null) {
      this.table.destroy();
      this.table.wrap.remove();
      this.table = null;
    }
    var stopped = recordsRead > 0 ? words.readStopped(this.name, recordsRead, this.records)
      : words.readFailure(this.name, ["Its records were not listed."]);
    this.say(stopped, true);
    return this.done("failed", "could not be read");
  };

  // Lists `file`, the `position`th of `total` taken in at once; resolves
  // to its outcome.
  FileSection.prototype.list = function (conversion, file, position, total) {
    var self = this;
    this.file = file;
    this.records = conversion.recordCount(file.size);
    this.summary.textContent = words.bytesText(file.size);
    var refused = this.refusal(conversion, file);
    if (refused !== null) {
      return refused;
    }
    if (!conversion.endsWhole(file.size)) {
      this.element.appendChild(fill(element("p", "note cut"), [{ name: file.name },
        " does not end at the end of a record: it is read as records all the same, as on the " +
        "command line, and the bytes its last record lacks read as 0."]));
    }
    var which = total > 1 ? " (" + (position + 1) + " of " + total + ")" : "";
    return this.readInto(conversion, file, which).then(function (rows) {
      return self.listed(conversion, rows);
    }, function (stopped) {
      if (stopped.error === REMOVED) {
        return self.done("removed", "removed");
      }
      return self.failed(stopped.recordsRead);
    });
  };

  // A folder dropped in place of a file.
  FileSection.prototype.folder = function () {
    var said = [{ name: this.name }, " is a folder, not a record file: choose or drop the " +
      "record files in it."];
    this.say(said, true);
    return this.done("refused", "a folder, not read");
  };

  return FileSection;
})();
