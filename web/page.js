// The page: files picked or dropped become a table each, with the figures
// of `rudidi --list`, and each record a picture, play and stop, and its WAV;
// "Save all" writes every WAV into one zip (zip_writer.js) as they are made.
// What a record holds and what its WAV is comes from the module
// (records.js); this script builds the page. A WAV is made when it is asked
// for, never up front, and a file is read in slices, never whole.
//
// A table holds any number of rows: they are kept as the module's integer
// table (records.js's Rows), and only those near the view are in the
// document, built as the table scrolls. Every row has the same height, so
// the place of row n is n times that height; past MAX_TABLE_PX the table's
// scroll range is scaled down to that, a pixel of scroll then moving the
// rows by more than a pixel.
"use strict";

(function () {
  // How long a sound context may take to start before the page says that
  // the browser has no sound output here.
  var SOUND_START_MS = 1000;
  // The tallest a table's body is made: every engine lays out twice this.
  var MAX_TABLE_PX = 8000000;
  // How often a table grows while its file is read.
  var GROW_MS = 250;
  // How often the renders of the example warm the module at load.
  var WARM_ROUNDS = 60;

  var converter = null;
  var listing = Promise.resolve();
  var audio = null;
  // The one sound of the page: { table, place, button, source } while it
  // is started or playing, else null. `button` is the row's button while
  // the row is built.
  var sound = null;
  // The tables of the page, each a FileTable.
  var tables = [];

  var statusLine = document.getElementById("status");
  var results = document.getElementById("results");
  var input = document.getElementById("files");

  function element(name, className, text) {
    var node = document.createElement(name);
    if (className) {
      node.className = className;
    }
    if (text !== undefined) {
      node.textContent = text;
    }
    return node;
  }

  // A file name as text that can be seen: its bidirectional controls
  // (which would reorder the text around them) shown by their code points.
  var BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

  function visibleName(name) {
    return name.replace(BIDI_CONTROLS, function (control) {
      return "[U+" + control.charCodeAt(0).toString(16).toUpperCase() + "]";
    });
  }

  // A name isolated from the text around it.
  function nameNode(name) {
    return element("bdi", "name", visibleName(name));
  }

  // Fills `node` with `parts`: strings, and { name } for a file name.
  function fill(node, parts) {
    node.textContent = "";
    parts.forEach(function (part) {
      node.appendChild(typeof part === "string" ? document.createTextNode(part)
        : nameNode(part.name));
    });
    return node;
  }

  function setStatus(parts) {
    fill(statusLine, parts);
  }

  // A whole number with its thousands apart: "2,147,483,647". (The first
  // toLocaleString of a page starts the browser's number formats, which
  // took 12 ms of the first screen.)
  function grouped(number) {
    return String(number).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  }

  function bytesText(size) {
    return grouped(size) + " bytes";
  }

  function percent(done, size) {
    return size > 0 ? Math.floor((100 * done) / size) + "%" : "100%";
  }

  function showError(section, parts) {
    var line = fill(element("p", "error"), parts);
    line.setAttribute("role", "alert");
    section.appendChild(line);
  }

  // The name a download is given: the command line's name where every
  // browser keeps it, else one that every browser keeps, so that the page
  // can say what it is saved as. Browsers change characters that a file
  // name cannot hold on some system (each its own set: these are all of
  // them), controls, and leading spaces and dots. A name longer than
  // NAME_BYTES (below what a file system holds, less the room a browser
  // keeps for its partial download's suffix) loses the end of its stem,
  // never the record number and extension at its end.
  var NAME_BYTES = 240;
  var UNSAFE = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069"%*\/:<>?\\|~]/g;

  function utf8Length(text) {
    return new TextEncoder().encode(text).length;
  }

  function savedName(name) {
    var safe = name.replace(UNSAFE, "_").replace(/^[ .]+/, function (run) {
      return run.replace(/./g, "_");
    });
    if (utf8Length(safe) <= NAME_BYTES) {
      return safe;
    }
    var tail = /(\d+\.wav|\.zip)$/.exec(safe)[0];
    var stem = Array.from(safe.slice(0, safe.length - tail.length));
    while (utf8Length(stem.join("") + "_" + tail) > NAME_BYTES) {
      stem.pop();
    }
    return stem.join("") + "_" + tail;
  }

  // "saved as …" beside a name that the browser will change.
  function savedAsNote(name) {
    var saved = savedName(name);
    if (saved === name) {
      return null;
    }
    return fill(element("span", "saved-as"), ["saved as ", { name: saved }]);
  }

  // A record as the words name it: "record 4 of KRX.DAT".
  function recordWords(file, row) {
    return ["record " + row.number + " of ", { name: file.name }];
  }

  function recordLabel(file, row) {
    return "record " + row.number + " of " + visibleName(file.name);
  }

  // Words for a read of `file` that failed, and what was not done.
  function readFailure(file, notDone) {
    return [{ name: file.name }, " can no longer be read: it was moved, deleted or changed " +
      "after it was chosen. "].concat(notDone);
  }

  // Starts a download of `blob` under `name`, as a link the page holds.
  function saveBlob(blob, name) {
    var link = element("a");
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.hidden = true;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () {
      URL.revokeObjectURL(link.href);
    }, 60000);
  }

  // One AudioContext for the page, at the output's own rate where the
  // device allows, so that the edges are not moved by resampling.
  function audioContext() {
    if (audio === null) {
      var Context = window.AudioContext || window.webkitAudioContext;
      try {
        audio = new Context({ sampleRate: 48000 });
      } catch (error) {
        audio = new Context();
      }
    }
    return audio;
  }

  // Resolves to whether `context` runs within SOUND_START_MS. Called in the
  // click's own task, so that the browser lets it start.
  function started(context) {
    if (context.state === "running") {
      return Promise.resolve(true);
    }
    return new Promise(function (resolve) {
      function settle() {
        clearTimeout(timer);
        context.removeEventListener("statechange", check);
        resolve(context.state === "running");
      }
      function check() {
        if (context.state === "running") {
          settle();
        }
      }
      var timer = setTimeout(settle, SOUND_START_MS);
      context.addEventListener("statechange", check);
      context.resume().then(check, function () {});
    });
  }

  function decodedWav(file, index) {
    return converter.renderWav(file, index).then(function (wav) {
      return audioContext().decodeAudioData(wav.buffer);
    });
  }

  // The play button's text, state and name follow the sound.
  function showPlay(button, playing, state) {
    button.textContent = playing ? "Stop" : "Play";
    button.setAttribute("aria-pressed", playing ? "true" : "false");
    button.setAttribute("aria-label", (playing ? "Stop " : "Play ") + button.dataset.record);
    button.dataset.state = state;
  }

  function stopSound(state) {
    if (sound === null) {
      return;
    }
    var current = sound;
    sound = null;
    if (current.source !== null) {
      current.source.onended = null;
      current.source.stop();
    }
    if (current.button !== null) {
      showPlay(current.button, false, state);
    }
  }

  // One sound at a time in the whole page: Play stops any other sound, and
  // a second click on the same button, even before it sounds, stops it.
  function togglePlay(table, place, button) {
    var mine = sound !== null && sound.table === table && sound.place === place;
    stopSound("stopped");
    if (mine) {
      return;
    }
    var file = table.file;
    var row = table.rows.row(place);
    var current = { table: table, place: place, button: button, source: null };
    sound = current;
    showPlay(button, true, "starting");
    var context = audioContext();
    Promise.all([started(context), decodedWav(file, row.index)]).then(function (ready) {
      if (sound !== current) {
        return;
      }
      if (!ready[0]) {
        stopSound("silent");
        setStatus(["This browser has no sound output here: "].concat(recordWords(file, row),
          [" cannot be played. Its WAV can still be saved."]));
        return;
      }
      var source = context.createBufferSource();
      source.buffer = ready[1];
      source.connect(context.destination);
      source.onended = function () {
        if (sound === current) {
          sound = null;
          if (current.button !== null) {
            showPlay(current.button, false, "ended");
          }
        }
      };
      current.source = source;
      source.start();
      if (current.button !== null) {
        current.button.dataset.state = "playing";
      }
    }).catch(function () {
      if (sound === current) {
        stopSound("failed");
      }
      setStatus(readFailure(file, ["Record " + row.number + " was not played."]));
    });
  }

  // A tick step in milliseconds from these, the smallest whose labels do
  // not touch.
  var TICK_STEPS = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000];
  var LABEL_GAP_PX = 12;

  // The axis's labels for ticks `step` ms apart, placed under the plot;
  // returns whether they keep LABEL_GAP_PX apart.
  function placeLabels(axis, milliseconds, step, x) {
    axis.textContent = "";
    var right = -Infinity;
    var apart = true;
    for (var ms = 0; ms <= milliseconds; ms += step) {
      var label = element("span", "", ms + " ms");
      axis.appendChild(label);
      var width = label.offsetWidth;
      var left = Math.min(Math.max(x(ms) - width / 2, 0), axis.clientWidth - width);
      label.style.left = left + "px";
      apart = apart && left >= right + LABEL_GAP_PX;
      right = left + width;
    }
    return apart;
  }

  // The square wave of the decoded sound against time, as the level of the
  // left channel drawn as steps, with a grey tick `step` ms apart and its
  // label under it in `axis`. Returns [milliseconds, step].
  function drawTrain(canvas, axis, sound) {
    var colours = getComputedStyle(canvas);
    var ratio = window.devicePixelRatio || 1;
    var width = Math.max(300, Math.round(canvas.clientWidth || 960));
    var height = Math.max(140, Math.round(width / 4));
    canvas.width = width * ratio;
    canvas.height = height * ratio;
    canvas.style.height = height + "px";
    var context = canvas.getContext("2d");
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.fillStyle = colours.getPropertyValue("--paper");
    context.fillRect(0, 0, width, height);
    var samples = sound.getChannelData(0);
    var milliseconds = (1000 * samples.length) / sound.sampleRate;
    var left = 8, right = width - 8, top = 12, bottom = height - 12;
    var x = function (frame) {
      return left + ((right - left) * frame) / samples.length;
    };
    var y = function (level) {
      return bottom - (bottom - top) * level;
    };
    var atMs = function (ms) {
      return x((ms * sound.sampleRate) / 1000);
    };
    var step = TICK_STEPS[TICK_STEPS.length - 1];
    for (var s = 0; s < TICK_STEPS.length; s++) {
      if (placeLabels(axis, milliseconds, TICK_STEPS[s], atMs)) {
        step = TICK_STEPS[s];
        break;
      }
    }
    placeLabels(axis, milliseconds, step, atMs);
    context.strokeStyle = colours.getPropertyValue("--tick");
    context.lineWidth = 1;
    for (var ms = 0; ms <= milliseconds; ms += step) {
      var tx = Math.round(atMs(ms)) + 0.5;
      context.beginPath();
      context.moveTo(tx, 0);
      context.lineTo(tx, height);
      context.stroke();
    }
    var peak = 0;
    for (var i = 0; i < samples.length; i++) {
      peak = Math.max(peak, Math.abs(samples[i]));
    }
    var level = function (sample) {
      return peak > 0 ? sample / peak : 0;
    };
    context.strokeStyle = colours.getPropertyValue("--wave");
    context.lineWidth = 1.5;
    context.beginPath();
    context.moveTo(x(0), y(level(samples[0])));
    for (var frame = 1; frame < samples.length; frame++) {
      if (samples[frame] !== samples[frame - 1]) {
        context.lineTo(x(frame), y(level(samples[frame - 1])));
        context.lineTo(x(frame), y(level(samples[frame])));
      }
    }
    context.lineTo(x(samples.length), y(level(samples[samples.length - 1])));
    context.stroke();
    return [milliseconds, step];
  }

  function showPicture(file, row) {
    var dialog = document.getElementById("picture");
    var canvas = document.getElementById("picture-canvas");
    var axis = document.getElementById("picture-axis");
    var caption = document.getElementById("picture-caption");
    fill(document.getElementById("picture-title"), [{ name: row.output }]);
    caption.textContent = "";
    axis.textContent = "";
    canvas.setAttribute("aria-label", "The square wave of " + recordLabel(file, row));
    dialog.showModal();
    decodedWav(file, row.index).then(function (decoded) {
      var drawn = drawTrain(canvas, axis, decoded);
      var words = "Record " + row.number + ": " + row.slots + " slots, " + drawn[0].toFixed(3) +
        " ms; a grey tick every " + drawn[1] + " ms.";
      caption.textContent = words;
      canvas.setAttribute("aria-label", "The square wave of " + recordLabel(file, row) + ": " +
        words);
    }).catch(function () {
      fill(caption, readFailure(file, ["The picture of record " + row.number +
        " was not drawn."]));
    });
  }

  var COLUMNS = [
    ["record", "number", ""],
    ["slots", "slots", ""],
    ["end", "end", "word"],
    ["data", "data", ""],
    ["seconds", "seconds", ""],
    ["sound", "sound", "word"],
    ["output", "output", "name"],
  ];

  // What every row is cloned from: the cells, the output's link, the
  // picture and play buttons. The roles keep it a table for assistive
  // technology, whatever page.css lays it out as.
  var rowTemplate = (function () {
    var line = element("tr");
    line.setAttribute("role", "row");
    COLUMNS.forEach(function (column) {
      var cell = element("td", column[2]);
      cell.setAttribute("role", "cell");
      cell.dataset.label = column[0];
      if (column[1] === "output") {
        var link = element("a", "download");
        link.href = "#";
        cell.appendChild(link);
      }
      line.appendChild(cell);
    });
    var actions = element("td", "actions");
    actions.setAttribute("role", "cell");
    var picture = element("button", "picture", "Picture");
    picture.type = "button";
    var play = element("button", "play", "Play");
    play.type = "button";
    actions.appendChild(picture);
    actions.appendChild(play);
    line.appendChild(actions);
    return line;
  })();

  function headRow() {
    var line = element("tr");
    line.setAttribute("role", "row");
    line.setAttribute("aria-rowindex", "1");
    COLUMNS.concat([["train", "", "actions"]]).forEach(function (column) {
      var cell = element("th", column[2], column[0]);
      cell.scope = "col";
      cell.setAttribute("role", "columnheader");
      line.appendChild(cell);
    });
    return line;
  }

  // The WAV behind each download link, made when it is first asked for.
  var madeWavs = new WeakMap();

  // The table of one file's rows. Rows are built from the template only
  // while they are near the view (half a view beyond it on either side),
  // and the row that holds the focus is kept with its neighbours, so that
  // Tab and Shift+Tab always find the next row. The table has one set of
  // listeners for all its rows.
  function FileTable(file, rows) {
    var self = this;
    this.file = file;
    this.rows = rows;
    this.built = new Map();
    this.pitch = 0;
    this.bodyHeight = 0;
    this.saving = null;
    this.wrap = element("div", "table-wrap");
    this.wrap.tabIndex = 0;
    this.wrap.setAttribute("role", "region");
    this.wrap.setAttribute("aria-label", "Records of " + visibleName(file.name));
    this.table = element("table");
    this.table.setAttribute("role", "table");
    this.table.setAttribute("aria-rowcount", "-1");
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
      self.update();
      var place = Number(line.dataset.place);
      requestAnimationFrame(function () {
        self.reveal(place);
      });
    });
  }

  FileTable.prototype.fillRow = function (line, row) {
    var cells = line.cells;
    for (var c = 0; c < 6; c++) {
      cells[c].textContent = String(row[COLUMNS[c][1]]);
    }
    var link = cells[6].firstChild;
    fill(link, [{ name: row.output }]);
    link.download = savedName(row.output);
    link.setAttribute("aria-label", "WAV of " + recordLabel(this.file, row) + ": " +
      visibleName(savedName(row.output)));
    var note = savedAsNote(row.output);
    if (note !== null) {
      cells[6].appendChild(note);
    }
    var buttons = cells[7].children;
    buttons[0].setAttribute("aria-label", "Picture of " + recordLabel(this.file, row));
    buttons[1].dataset.record = recordLabel(this.file, row);
    showPlay(buttons[1], false, "stopped");
    return line;
  };

  // A row's height, and its pitch (the height and the gap after it), from
  // a row of the file's longest number, which wraps the most.
  FileTable.prototype.measure = function () {
    var sample = this.rows.row(this.rows.count - 1);
    sample.number = this.rows.records;
    sample.output = RudidiRecords.outputName(this.file.name, sample.number);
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
    var top = 0;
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

  FileTable.prototype.focusedPlace = function () {
    var active = document.activeElement;
    var line = active && this.body.contains(active) ? active.closest("tr") : null;
    return line ? Number(line.dataset.place) : -1;
  };

  // Builds the rows near the view and removes the others.
  FileTable.prototype.update = function () {
    if (this.pitch === 0) {
      return;
    }
    var self = this;
    var view = this.view();
    var shift = this.shift(view);
    var margin = (view.to - view.from) / 2;
    var from = Math.max(view.from - margin, 0);
    var to = Math.min(view.to + margin, this.bodyHeight);
    var first = 0;
    var after = 0;
    if (from < to) {
      first = Math.max(0, Math.floor((from - shift) / this.pitch));
      after = Math.min(this.rows.count, Math.ceil((to - shift) / this.pitch));
    }
    var focused = this.focusedPlace();
    var wanted = function (place) {
      return (place >= first && place < after) || (focused >= 0 && Math.abs(place - focused) <= 1);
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
    if (focused >= 0) {
      places.push(focused - 1, focused + 1);
    }
    places.forEach(function (candidate) {
      if (candidate >= 0 && candidate < self.rows.count && !self.built.has(candidate)) {
        self.build(candidate);
      }
    });
    this.built.forEach(function (line, at) {
      line.style.top = at * self.pitch + shift + "px";
    });
  };

  // Builds row `place` and puts it among the built rows in file order.
  FileTable.prototype.build = function (place) {
    var line = this.fillRow(rowTemplate.cloneNode(true), this.rows.row(place));
    line.dataset.place = place;
    line.setAttribute("aria-rowindex", String(place + 2));
    if (sound !== null && sound.table === this && sound.place === place) {
      sound.button = line.cells[7].children[1];
      showPlay(sound.button, true, sound.source === null ? "starting" : "playing");
    }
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
    if (sound !== null && sound.button !== null && line.contains(sound.button)) {
      sound.button = null;
    }
    var link = line.cells[6].firstChild;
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

  // The place of record `number`'s row, or of the next one in use.
  FileTable.prototype.goTo = function (number) {
    var place = Math.min(this.rows.placeOfNumber(number), this.rows.count - 1);
    if (this.scrolls()) {
      this.wrap.scrollIntoView({ block: "nearest" });
    }
    if (!this.built.has(place)) {
      this.build(place);
    }
    this.reveal(place);
    this.update();
    var line = this.built.get(place);
    if (line) {
      line.cells[6].firstChild.focus({ preventScroll: true });
    }
    return place;
  };

  // The link of a row holds its WAV from the moment it is pointed at or
  // focused, so that the activation that follows is a plain link's; one
  // that comes first makes the WAV and then follows the link.
  FileTable.prototype.makeWav = function (link) {
    var self = this;
    if (!madeWavs.has(link)) {
      var row = this.rows.row(Number(link.closest("tr").dataset.place));
      madeWavs.set(link, converter.renderWav(this.file, row.index).then(function (wav) {
        link.href = URL.createObjectURL(new Blob([wav], { type: "audio/wav" }));
        link.dataset.ready = "1";
        return true;
      }, function () {
        madeWavs.delete(link);
        setStatus(readFailure(self.file, ["The WAV of record " + row.number + " was not made."]));
        return false;
      }));
    }
    return madeWavs.get(link);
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
      showPicture(this.file, this.rows.row(place));
    } else if (target.matches("button.play")) {
      togglePlay(this, place, target);
    }
  };

  function megabytes(bytes) {
    var tenths = Math.round(bytes / 1e5);
    return grouped(Math.floor(tenths / 10)) + "." + (tenths % 10) + " MB";
  }

  function countText(count, one, many) {
    return grouped(count) + " " + (count === 1 ? one : many);
  }

  // A file the user picks, where the browser lets the page write one
  // (showSaveFilePicker), as the zip's sink; null where it does not, so
  // that the zip is made as a Blob of parts instead. Rejects with an
  // AbortError when the user picks none.
  function pickedSink(name) {
    if (typeof window.showSaveFilePicker !== "function") {
      return Promise.resolve(null);
    }
    return window.showSaveFilePicker({ suggestedName: name, types: [{ description: "Zip archive",
      accept: { "application/zip": [".zip"] } }] }).then(function (handle) {
      return handle.createWritable();
    }).then(function (stream) {
      return RudidiZip.toWritable(stream);
    }, function (error) {
      if (error && error.name === "AbortError") {
        throw error;
      }
      return null;
    });
  }

  // A write of the picked file that failed, told apart from a read.
  function written(promise) {
    return promise.catch(function () {
      throw { written: false };
    });
  }

  // Zips every WAV of the table's file, rendered and written as the zip is
  // made: to a file the user picks where the browser allows it, else as a
  // Blob of parts that is then downloaded. Progress is told in words, and
  // Cancel stops it after the slice it is in. The Save all button keeps
  // the focus and says that it is busy; a click then does nothing.
  function saveAll(table, button, cancel) {
    if (table.saving !== null) {
      return;
    }
    var file = table.file;
    var saved = { name: savedName(file.name + ".zip") };
    var total = table.rows.count;
    var job = { cancelled: false, sink: null };
    table.saving = job;
    button.setAttribute("aria-disabled", "true");
    cancel.hidden = false;
    setStatus(["Saving ", saved, "…"]);
    var started = new Date();
    pickedSink(saved.name).then(function (picked) {
      var blobSink = picked === null ? RudidiZip.toBlob() : null;
      var sink = picked || blobSink;
      job.sink = picked;
      var zip = RudidiZip.writer(sink.part, started);
      return converter.eachWav(file, table.rows, function (name, wav) {
        zip.add(name, wav);
      }, function (done) {
        setStatus(["Saving ", saved, ": " + grouped(done) + " of " +
          countText(total, "WAV", "WAVs") + ", " + megabytes(zip.size())]);
        if (job.cancelled || picked === null) {
          return !job.cancelled;
        }
        return written(picked.drained()).then(function () {
          return !job.cancelled;
        });
      }).then(function (complete) {
        if (!complete) {
          if (picked !== null) {
            picked.abort("cancelled").catch(function () {});
          }
          setStatus([saved, " was not saved: cancelled."]);
          return undefined;
        }
        zip.finish();
        var end = picked === null ? Promise.resolve(saveBlob(blobSink.blob(), saved.name))
          : written(picked.close());
        return end.then(function () {
          setStatus(["Saved ", saved, ": " + countText(total, "WAV", "WAVs") + ", " +
            megabytes(zip.size()) + "."]);
        });
      });
    }).catch(function (error) {
      if (error && error.name === "AbortError") {
        setStatus([saved, " was not saved: no file was picked."]);
        return;
      }
      if (job.sink !== null) {
        job.sink.abort("failed").catch(function () {});
      }
      setStatus(error && error.written === false ? [saved, " was not saved: the file picked " +
        "could not be written."] : readFailure(file, [saved, " was not saved."]));
    }).then(function () {
      table.saving = null;
      button.removeAttribute("aria-disabled");
      var focused = document.activeElement === cancel;
      cancel.hidden = true;
      if (focused) {
        button.focus();
      }
    });
  }

  // Says what a file that the table cannot show is, or null when there is
  // a table to show: [full words, short words].
  function refusal(file) {
    if (file.size > converter.maxFileSize) {
      return [[{ name: file.name }, " is " + bytesText(file.size) + ", 2 GiB or more: too " +
        "large to read, as the command line refuses it. A record file must be smaller than " +
        "2 GiB."], "2 GiB or more, not read"];
    }
    if (file.size === 0) {
      return [[{ name: file.name }, " is empty: 0 bytes, no records."], "empty"];
    }
    return null;
  }

  function fileSection(name) {
    var section = element("section", "file");
    section.dataset.state = "reading";
    var head = element("div", "file-head");
    head.appendChild(fill(element("h2"), [{ name: name }]));
    section.appendChild(head);
    results.appendChild(section);
    return section;
  }

  // What became of one file: the words for the status line when it is
  // alone, and the short words when it is one of several.
  function outcome(name, words, short) {
    return { name: name, words: words, short: short };
  }

  function showFolder(name) {
    var section = fileSection(name);
    var words = [{ name: name }, " is a folder, not a record file: choose or drop the " +
      "record files in it."];
    showError(section, words);
    section.dataset.state = "refused";
    return outcome(name, words, "a folder, not read");
  }

  // The form that goes to a record's row: "Go to record [ ] Go", and what
  // it found.
  function goToForm(table) {
    var form = element("form", "goto");
    form.noValidate = true;
    var label = element("label", "", "Go to record ");
    var field = element("input");
    field.type = "number";
    field.min = "1";
    field.max = String(table.rows.records);
    field.step = "1";
    field.inputMode = "numeric";
    field.setAttribute("aria-label", "Go to record of " + visibleName(table.file.name));
    label.appendChild(field);
    var go = element("button", "", "Go");
    go.type = "submit";
    go.setAttribute("aria-label", "Go to the record of " + visibleName(table.file.name));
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
          grouped(table.rows.records) + ".";
        return;
      }
      var place = table.goTo(number);
      var found = table.rows.number(place);
      note.textContent = found === number ? "" : found > number ? "Record " + number +
        " is not in use: record " + found + " is the next that is." : "Record " + number +
        " is not in use: record " + found + " is the last that is.";
    });
    return form;
  }

  function listFile(file, position, total) {
    var section = fileSection(file.name);
    var head = section.firstChild;
    var summary = element("p", "summary", bytesText(file.size));
    head.appendChild(summary);

    var refused = refusal(file);
    if (refused !== null) {
      showError(section, refused[0]);
      section.dataset.state = "refused";
      return Promise.resolve(outcome(file.name, refused[0], refused[1]));
    }
    if (!converter.endsWhole(file.size)) {
      section.appendChild(fill(element("p", "note cut"), [{ name: file.name },
        " does not end at the end of a record: it is read as records all the same, as on the " +
        "command line, and the bytes its last record lacks read as 0."]));
    }
    var which = total > 1 ? " (" + (position + 1) + " of " + total + ")" : "";
    var table = null;
    var read = 0;
    // The table goes in with the first rows, and grows as the file is read,
    // every GROW_MS with the status line: a layout after every slice took
    // firefox longer than the listing, and one every frame 1.8 s of 9.
    var frame = null;
    function show() {
      frame = null;
      if (table !== null) {
        table.layout(false);
      }
      setStatus(["Reading ", { name: file.name }, which + ": " + percent(read, file.size)]);
    }
    return converter.listFile(file, file.name, function (rows) {
      if (table === null && rows.count > 0) {
        table = new FileTable(file, rows);
        section.appendChild(table.wrap);
        tables.push(table);
        table.layout(true);
      } else if (frame === null) {
        frame = setTimeout(show, GROW_MS);
      }
    }, function (done) {
      read = done;
    }).then(function (rows) {
      if (frame !== null) {
        clearTimeout(frame);
      }
      if (table !== null) {
        table.layout(false);
      }
      var counted = rows.count + " of " + rows.records + " records in use";
      summary.textContent = bytesText(file.size) + "; " + counted;
      if (rows.count === 0) {
        showError(section, ["no record in use, nothing to save"]);
        section.dataset.state = "empty";
      } else {
        table.table.setAttribute("aria-rowcount", String(rows.count + 1));
        var zipName = file.name + ".zip";
        var save = fill(element("button", "save-all"), ["Save all (", { name: zipName }, ")"]);
        save.type = "button";
        var cancel = element("button", "cancel", "Cancel");
        cancel.type = "button";
        cancel.hidden = true;
        cancel.setAttribute("aria-label", "Cancel saving " + visibleName(zipName));
        save.addEventListener("click", function () {
          saveAll(table, save, cancel);
        });
        cancel.addEventListener("click", function () {
          if (table.saving !== null) {
            table.saving.cancelled = true;
          }
        });
        head.appendChild(save);
        head.appendChild(cancel);
        var note = savedAsNote(zipName);
        if (note !== null) {
          head.appendChild(note);
        }
        section.insertBefore(goToForm(table), table.wrap);
        section.dataset.state = "listed";
      }
      return outcome(file.name, [{ name: file.name }, ": " + counted + "."], counted);
    }, function () {
      var words = readFailure(file, ["Its records were not listed."]);
      showError(section, words);
      section.dataset.state = "failed";
      return outcome(file.name, words, "could not be read");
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
  function takeEntries(entries) {
    listing = listing.then(async function () {
      var outcomes = [];
      for (var i = 0; i < entries.length; i++) {
        var entry = entries[i];
        outcomes.push(entry.folder !== undefined ? showFolder(entry.folder)
          : await listFile(entry.file, i, entries.length));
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
  }

  // The bundled example, as a file dropped on the page.
  function offerExample(bytes) {
    var button = document.getElementById("example");
    button.hidden = false;
    button.addEventListener("click", function () {
      var file = new File([bytes], "KRX.DAT", { type: "application/octet-stream" });
      showChosen([file]);
      takeEntries([{ file: file }]);
    });
  }

  RudidiRecords.load().then(function (loaded) {
    converter = loaded;
    /* global RUDIDI_EXAMPLE_BASE64 */
    var example = RudidiRecords.decodeBase64(RUDIDI_EXAMPLE_BASE64);
    // The engine compiles the module's loops for speed once they have run
    // a while: the example's records, rendered over and over, run them
    // before the first file does.
    converter.warm(example, WARM_ROUNDS);
    watchInput();
    offerExample(example);
    document.body.dataset.ready = "1";
  }, function () {
    setStatus(["The converter could not be started in this browser: it needs WebAssembly."]);
  });
})();
