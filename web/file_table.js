// The table of one file's records in use: the columns of `rudidi --list`,
// in the order and with the headings of RUDIDI_COLUMNS, and for each
// record its WAV's link, its picture and Play.
//
// A table holds any number of rows: they are kept as RudidiRows, and only
// those near the view are in the document, built from a template as the
// table scrolls. Every row has the same height, so the place of row n is
// n times that height; past MAX_TABLE_PX the table's scroll range is
// scaled down to that, a pixel of scroll then moving the rows by more than
// a pixel. A table has one set of listeners for all its rows; the page's
// scroll and width reach every table from here.
//
// It is a grid for the keyboard: one Tab stop, the active cell (its link
// or button where it holds one), which the arrows move between cells,
// Home and End along a row (with Ctrl, to the first and last row), Page Up
// and Page Down by a view of rows; Enter or Space on a link or button is
// its own. The active row is kept built, with its neighbours, wherever
// the view is, so that the grid always has its Tab stop.
//
// A classic script: it defines RudidiFileTable, and needs RUDIDI_COLUMNS,
// RudidiDom, RudidiNames, RudidiWords, RudidiRecords, RudidiSound and
// RudidiPicture, loaded before it.
"use strict";

var RudidiFileTable = (function () {
  // The tallest a table's body is made: every engine lays out twice this.
  var MAX_TABLE_PX = 8000000;

  // How each column's cell is filled from a row (RudidiRows' words), by
  // the column's name, and its class.
  var CELLS = {
    record: { className: "", text: function (row) { return row.number; } },
    slots: { className: "", text: function (row) { return row.slots; } },
    end: { className: "word", text: function (row) { return row.end; } },
    data: { className: "", text: function (row) { return row.data; } },
    seconds: { className: "", text: function (row) { return row.seconds; } },
    sound: { className: "word", text: function (row) { return row.sound; } },
    output: { className: "name", text: null },
  };
  // The cells after the columns, each with a button for the record.
  var ACTIONS = [{ name: "picture", className: "actions", button: "Picture" },
    { name: "play", className: "actions", button: "Play" }];

  /* global RUDIDI_COLUMNS */
  var COLUMNS = RUDIDI_COLUMNS.map(function (column) {
    if (!CELLS[column.name]) {
      throw new Error("the page cannot show the column \"" + column.name + "\"");
    }
    return { name: column.name, className: CELLS[column.name].className,
      text: CELLS[column.name].text };
  });
  var ALL = COLUMNS.concat(ACTIONS);
  // Each cell's place in a row, by its column's name.
  var PLACE = {};
  ALL.forEach(function (column, place) {
    PLACE[column.name] = place;
  });

  var element = RudidiDom.element;
  var fill = RudidiDom.fill;
  var tables = [];

  // What every row is cloned from: the cells, the output's link, the
  // picture and play buttons. The roles keep it a grid for assistive
  // technology, whatever page.css lays it out as; each cell of a column
  // carries its heading for the cards at phone width.
  var rowTemplate = (function () {
    var line = element("tr");
    line.setAttribute("role", "row");
    ALL.forEach(function (column) {
      var cell = element("td", column.className);
      cell.setAttribute("role", "gridcell");
      if (column.button) {
        var action = element("button", column.name, column.button);
        action.type = "button";
        action.tabIndex = -1;
        cell.appendChild(action);
      } else {
        cell.dataset.label = column.name;
        if (column.text === null) {
          var link = element("a", "download");
          link.href = "#";
          link.tabIndex = -1;
          cell.appendChild(link);
        } else {
          cell.tabIndex = -1;
        }
      }
      line.appendChild(cell);
    });
    return line;
  })();

  function headRow() {
    var line = element("tr");
    line.setAttribute("role", "row");
    line.setAttribute("aria-rowindex", "1");
    ALL.forEach(function (column) {
      var cell = element("th", column.className, column.name);
      cell.scope = "col";
      cell.setAttribute("role", "columnheader");
      line.appendChild(cell);
    });
    return line;
  }

  function cell(line, name) {
    return line.cells[PLACE[name]];
  }

  function linkOf(line) {
    return cell(line, "output").querySelector("a.download");
  }

  function playOf(line) {
    return cell(line, "play").querySelector("button");
  }

  function pictureOf(line) {
    return cell(line, "picture").querySelector("button");
  }

  // What takes the focus in cell `column` of `line`: its link or button,
  // or the cell itself.
  function focusTarget(line, column) {
    var held = line.cells[column];
    return held.querySelector("a, button") || held;
  }

  // The keys that move the active cell, by what they do to [row, column]
  // given the rows of a view and the last row and column.
  var MOVES = {
    ArrowDown: function (at) { return [at[0] + 1, at[1]]; },
    ArrowUp: function (at) { return [at[0] - 1, at[1]]; },
    ArrowRight: function (at) { return [at[0], at[1] + 1]; },
    ArrowLeft: function (at) { return [at[0], at[1] - 1]; },
    Home: function (at, view, last, control) { return [control ? 0 : at[0], 0]; },
    End: function (at, view, last, control) { return [control ? last : at[0], ALL.length - 1]; },
    PageDown: function (at, view) { return [at[0] + view, at[1]]; },
    PageUp: function (at, view) { return [at[0] - view, at[1]]; },
  };

  // "saved as …" beside a name that the browser will change.
  function savedAsNote(name) {
    var saved = RudidiNames.savedName(name);
    if (saved === name) {
      return null;
    }
    return fill(element("span", "saved-as"), ["saved as ", { name: saved }]);
  }

  // The WAV behind each download link, made when it is first asked for.
  var madeWavs = new WeakMap();
  var count = 0;

  // The table of `rows`, the listing of `file`; tell(parts) says what
  // went wrong with one of its records, and covered() is where what stays
  // at the top of the window above the table ends (its file's head).
  function FileTable(conversion, file, rows, tell, covered) {
    var self = this;
    this.key = "table" + ++count;
    this.conversion = conversion;
    this.file = file;
    this.rows = rows;
    this.tell = tell;
    this.covered = covered;
    this.built = new Map();
    // The places of the rows built around the view: [first, after].
    this.range = [0, 0];
    this.pitch = 0;
    this.bodyHeight = 0;
    // The cell that takes the focus when the grid is tabbed into.
    this.active = { place: 0, column: 0 };
    this.wrap = element("div", "table-wrap");
    this.table = element("table");
    this.table.setAttribute("role", "grid");
    this.table.setAttribute("aria-label", "Records of " + RudidiNames.visibleName(file.name));
    this.table.setAttribute("aria-rowcount", "-1");
    this.table.setAttribute("aria-colcount", String(ALL.length));
    var head = element("thead");
    head.setAttribute("role", "rowgroup");
    head.appendChild(headRow());
    this.body = element("tbody");
    this.body.setAttribute("role", "rowgroup");
    this.table.appendChild(head);
    this.table.appendChild(this.body);
    this.wrap.appendChild(this.table);
    this.wrap.addEventListener("scroll", function () {
      self.update();
    });
    this.table.addEventListener("click", function (event) {
      self.clicked(event);
    });
    this.table.addEventListener("pointerover", function (event) {
      var link = event.target.closest && event.target.closest("a.download");
      if (link) {
        self.makeWav(link);
      }
    });
    this.table.addEventListener("focusin", function (event) {
      var line = event.target.closest("tbody tr");
      if (!line) {
        return;
      }
      if (event.target.matches("a.download")) {
        self.makeWav(event.target);
      }
      var place = Number(line.dataset.place);
      var column = Array.prototype.indexOf.call(line.cells, event.target.closest("td"));
      self.activate(place, column);
      self.update();
      requestAnimationFrame(function () {
        self.reveal(place);
      });
    });
    this.table.addEventListener("keydown", function (event) {
      self.pressed(event);
    });
    tables.push(this);
  }

  // The table leaves the page: its sound stops, and the page's scroll no
  // longer reaches it.
  FileTable.prototype.destroy = function () {
    RudidiSound.stopOf(this.key + ":");
    var at = tables.indexOf(this);
    if (at >= 0) {
      tables.splice(at, 1);
    }
  };

  // The listing has ended: the table says how many rows it has.
  FileTable.prototype.complete = function () {
    this.layout(false);
    this.table.setAttribute("aria-rowcount", String(this.rows.count + 1));
  };

  FileTable.prototype.label = function (number) {
    return RudidiWords.recordLabel(this.file.name, number);
  };

  FileTable.prototype.fillRow = function (line, row) {
    COLUMNS.forEach(function (column) {
      if (column.text !== null) {
        cell(line, column.name).textContent = String(column.text(row));
      }
    });
    var link = linkOf(line);
    var saved = RudidiNames.savedName(row.output);
    fill(link, [{ name: row.output }]);
    link.download = saved;
    link.setAttribute("aria-label", "WAV of " + this.label(row.number) + ": " +
      RudidiNames.visibleName(saved));
    var note = savedAsNote(row.output);
    if (note !== null) {
      cell(line, "output").appendChild(note);
    }
    pictureOf(line).setAttribute("aria-label", "Picture of " + this.label(row.number));
    playOf(line).dataset.record = this.label(row.number);
    return line;
  };

  // A row's height, and its pitch (the height and the gap after it), from
  // a row of the file's longest number, which wraps the most.
  FileTable.prototype.measure = function () {
    var sample = this.rows.row(this.rows.count - 1);
    sample.number = this.rows.records;
    sample.output = this.rows.outputName(sample.number);
    var line = this.fillRow(rowTemplate.cloneNode(true), sample);
    line.style.visibility = "hidden";
    line.style.height = "auto";
    this.body.appendChild(line);
    var height = line.getBoundingClientRect().height;
    this.pitch = Math.max(1, height + (parseFloat(getComputedStyle(line).marginBottom) || 0));
    line.remove();
    this.table.style.setProperty("--row-height", height + "px");
  };

  // After rows were added, or the page's width changed.
  FileTable.prototype.layout = function (measure) {
    if (this.rows.count === 0) {
      return;
    }
    if (measure || this.pitch === 0) {
      this.measure();
    }
    this.bodyHeight = Math.min(this.rows.count * this.pitch, MAX_TABLE_PX);
    this.body.style.height = this.bodyHeight + "px";
    this.range = [0, 0];
    this.update();
  };

  // Whether the table scrolls in its own box (at full width) or with the
  // page (the cards at phone width).
  FileTable.prototype.scrolls = function () {
    return /auto|scroll/.test(getComputedStyle(this.wrap).overflowY);
  };

  // The part of the body in view, in the body's own pixels: { from, to }.
  FileTable.prototype.view = function () {
    var body = this.body.getBoundingClientRect();
    var top = Math.max(0, this.covered());
    var bottom = document.documentElement.clientHeight;
    if (this.scrolls()) {
      top = this.wrap.getBoundingClientRect().top + this.wrap.clientTop;
      bottom = top + this.wrap.clientHeight;
    }
    return { from: top - body.top, to: bottom - body.top };
  };

  // Where row 0 lies in the body, under `view`: at 0, unless the rows are
  // taller than the body, where the view's place in the body says how far
  // through the rows it is.
  FileTable.prototype.shift = function (view) {
    var rowsHeight = this.rows.count * this.pitch;
    var span = view.to - view.from;
    if (rowsHeight <= this.bodyHeight || this.bodyHeight <= span) {
      return 0;
    }
    var at = Math.min(Math.max(view.from, 0), this.bodyHeight - span);
    return at * (1 - (rowsHeight - span) / (this.bodyHeight - span));
  };

  // The row kept built wherever the view is: the active one, where the
  // table has rows.
  FileTable.prototype.keptPlace = function () {
    return this.rows.count > 0 ? this.active.place : -1;
  };

  // Makes cell `column` of row `place` the grid's one Tab stop.
  FileTable.prototype.activate = function (place, column) {
    var old = this.built.get(this.active.place);
    if (old) {
      focusTarget(old, this.active.column).tabIndex = -1;
    }
    this.active = { place: place, column: column };
    var line = this.built.get(place);
    if (line) {
      focusTarget(line, column).tabIndex = 0;
    }
  };

  // Moves the active cell by the key of `event`, where it is one of
  // MOVES, and gives it the focus.
  FileTable.prototype.pressed = function (event) {
    var move = MOVES[event.key];
    if (!move || event.altKey || event.metaKey || !event.target.closest("tbody tr")) {
      return;
    }
    event.preventDefault();
    var view = this.view();
    var perView = Math.max(1, Math.floor((view.to - view.from) / this.pitch) - 1);
    var to = move([this.active.place, this.active.column], perView, this.rows.count - 1,
      event.ctrlKey);
    var place = Math.min(Math.max(to[0], 0), this.rows.count - 1);
    var column = Math.min(Math.max(to[1], 0), ALL.length - 1);
    this.focusCell(place, column);
  };

  // Builds row `place` where it is not, and gives cell `column` the focus,
  // with the row in view.
  FileTable.prototype.focusCell = function (place, column) {
    if (!this.built.has(place)) {
      this.build(place);
    }
    this.activate(place, column);
    this.reveal(place);
    this.update();
    var line = this.built.get(place);
    if (line) {
      focusTarget(line, column).focus({ preventScroll: true });
    }
  };

  // The places of the rows that lie within `margin` of `view`:
  // [first, after].
  FileTable.prototype.placesNear = function (view, shift, margin) {
    var from = Math.max(view.from - margin, 0);
    var to = Math.min(view.to + margin, this.bodyHeight);
    if (from >= to) {
      return [0, 0];
    }
    return [Math.max(0, Math.floor((from - shift) / this.pitch)),
      Math.min(this.rows.count, Math.ceil((to - shift) / this.pitch))];
  };

  // Builds the rows near the view and removes the others. The rows of a
  // view beyond it on either side are built at once, and built again only
  // once the view comes within a quarter of a view of their end: a scroll
  // that changes no row is one the engine need not paint anew (WebKitGTK
  // painted the whole box at every step that did).
  FileTable.prototype.update = function () {
    if (this.pitch === 0) {
      return;
    }
    var self = this;
    var view = this.view();
    var shift = this.shift(view);
    var span = view.to - view.from;
    var kept = this.keptPlace();
    var near = this.placesNear(view, shift, span / 4);
    var ready = near[0] >= this.range[0] && near[1] <= this.range[1] &&
      (kept < 0 || this.built.has(kept));
    if (!ready) {
      this.range = this.placesNear(view, shift, span);
      var first = this.range[0];
      var after = this.range[1];
      var wanted = function (place) {
        return (place >= first && place < after) || (kept >= 0 && Math.abs(place - kept) <= 1);
      };
      this.built.forEach(function (line, place) {
        if (!wanted(place)) {
          self.drop(place, line);
        }
      });
      var places = [];
      for (var place = first; place < after; place++) {
        places.push(place);
      }
      if (kept >= 0) {
        places.push(kept - 1, kept, kept + 1);
      }
      places.forEach(function (candidate) {
        if (candidate >= 0 && candidate < self.rows.count && !self.built.has(candidate)) {
          self.build(candidate);
        }
      });
    }
    // A row's place is written only where it moved: a write restyles it.
    this.built.forEach(function (line, at) {
      var top = at * self.pitch + shift;
      if (line.placedAt !== top) {
        line.placedAt = top;
        line.style.top = top + "px";
      }
    });
  };

  FileTable.prototype.soundKey = function (place) {
    return this.key + ":" + place;
  };

  // Builds row `place` and puts it among the built rows in file order.
  FileTable.prototype.build = function (place) {
    var line = this.fillRow(rowTemplate.cloneNode(true), this.rows.row(place));
    line.dataset.place = place;
    line.setAttribute("aria-rowindex", String(place + 2));
    if (place === this.active.place) {
      focusTarget(line, this.active.column).tabIndex = 0;
    }
    RudidiSound.built(this.soundKey(place), playOf(line));
    var next = null;
    var nextPlace = Infinity;
    this.built.forEach(function (other, at) {
      if (at > place && at < nextPlace) {
        next = other;
        nextPlace = at;
      }
    });
    this.body.insertBefore(line, next);
    this.built.set(place, line);
  };

  FileTable.prototype.drop = function (place, line) {
    RudidiSound.dropped(playOf(line));
    var link = linkOf(line);
    if (link.dataset.ready === "1") {
      setTimeout(function () {
        URL.revokeObjectURL(link.href);
      }, 60000);
    }
    line.remove();
    this.built.delete(place);
  };

  // Scrolls so that row `place` is in view, where it is not.
  FileTable.prototype.reveal = function (place) {
    if (this.pitch === 0 || !this.built.has(place)) {
      return;
    }
    var view = this.view();
    var span = view.to - view.from;
    var top = place * this.pitch + this.shift(view);
    if (top >= view.from && top + this.pitch <= view.to) {
      return;
    }
    var wanted = place * this.pitch - span / 3;
    var rowsHeight = this.rows.count * this.pitch;
    if (rowsHeight > this.bodyHeight && this.bodyHeight > span) {
      wanted = wanted * (this.bodyHeight - span) / (rowsHeight - span);
      wanted = Math.min(Math.max(wanted, 0), this.bodyHeight - span);
    }
    if (this.scrolls()) {
      this.wrap.scrollTop += wanted - view.from;
    } else {
      window.scrollBy(0, wanted - view.from);
    }
    this.update();
  };

  // Brings the row of record `number`, or of the next one in use, into
  // view with the focus on its link; returns its place.
  FileTable.prototype.goTo = function (number) {
    var place = Math.min(this.rows.placeOfNumber(number), this.rows.count - 1);
    if (this.scrolls()) {
      this.wrap.scrollIntoView({ block: "nearest" });
    }
    this.focusCell(place, PLACE.output);
    return place;
  };

  FileTable.prototype.makeWavOf = function (index) {
    return RudidiRecords.renderWav(this.conversion, this.file, index);
  };

  // The link of a row holds its WAV from the moment it is pointed at or
  // focused, so that the activation that follows is a plain link's; one
  // that comes first makes the WAV and then follows the link.
  FileTable.prototype.makeWav = function (link) {
    var self = this;
    if (!madeWavs.has(link)) {
      var row = this.rows.row(Number(link.closest("tr").dataset.place));
      madeWavs.set(link, this.makeWavOf(row.index).then(function (wav) {
        link.href = URL.createObjectURL(new Blob([wav], { type: "audio/wav" }));
        link.dataset.ready = "1";
        return true;
      }, function () {
        madeWavs.delete(link);
        self.tell(RudidiWords.readFailure(self.file.name, ["The WAV of record " + row.number +
          " was not made."]));
        return false;
      }));
    }
    return madeWavs.get(link);
  };

  FileTable.prototype.showPicture = function (row) {
    var self = this;
    RudidiPicture.show({ output: row.output, label: this.label(row.number), number: row.number,
      slots: row.slots, makeWav: function () {
        return self.makeWavOf(row.index);
      }, failure: RudidiWords.readFailure(this.file.name, ["The picture of record " + row.number +
        " was not drawn."]) });
  };

  FileTable.prototype.togglePlay = function (place, button) {
    var self = this;
    var row = this.rows.row(place);
    RudidiSound.toggle(this.soundKey(place), button, function () {
      return self.makeWavOf(row.index);
    }, function (kind) {
      self.tell(kind === "silent" ? ["This browser has no sound output here: "]
        .concat(RudidiWords.recordWords(self.file.name, row.number),
          [" cannot be played. Its WAV can still be saved."])
        : RudidiWords.readFailure(self.file.name, ["Record " + row.number + " was not played."]));
    });
  };

  FileTable.prototype.clicked = function (event) {
    var target = event.target.closest("a.download, button");
    var line = target && target.closest("tbody tr");
    if (!line) {
      return;
    }
    var place = Number(line.dataset.place);
    if (target.matches("a.download")) {
      if (target.dataset.ready === "1") {
        return;
      }
      event.preventDefault();
      this.makeWav(target).then(function (ready) {
        if (ready) {
          target.click();
        }
      });
    } else if (target.matches("button.picture")) {
      this.showPicture(this.rows.row(place));
    } else if (target.matches("button.play")) {
      this.togglePlay(place, target);
    }
  };

  window.addEventListener("scroll", function () {
    tables.forEach(function (table) {
      table.update();
    });
  });
  window.addEventListener("resize", function () {
    tables.forEach(function (table) {
      table.layout(true);
    });
  });

  return FileTable;
})();
