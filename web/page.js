// The page: files picked or dropped become a table each, with the figures
// of `rudidi --list`, and each record a picture, play and stop, and its WAV;
// "Save all" zips them with fflate. What a record holds and what its WAV
// is comes from the module (records.js); this script builds the page.
// A WAV is made when it is asked for, never up front, and a file is read
// in slices, never whole.
"use strict";

(function () {
  // How long a sound context may take to start before the page says that
  // the browser has no sound output here.
  var SOUND_START_MS = 1000;

  var converter = null;
  var listing = Promise.resolve();
  var audio = null;
  // The one sound of the page: { button, source } while it is started or
  // playing, else null.
  var sound = null;

  var statusLine = document.getElementById("status");
  var results = document.getElementById("results");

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

  function bytesText(size) {
    return size.toLocaleString("en-US") + " bytes";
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
    showPlay(current.button, false, state);
  }

  // One sound at a time in the whole page: Play stops any other sound, and
  // a second click on the same button, even before it sounds, stops it.
  function togglePlay(button, file, row) {
    var mine = sound !== null && sound.button === button;
    stopSound("stopped");
    if (mine) {
      return;
    }
    var current = { button: button, source: null };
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
          showPlay(button, false, "ended");
        }
      };
      current.source = source;
      source.start();
      button.dataset.state = "playing";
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

  // The download link holds the WAV from the moment it is pointed at or
  // focused, so that the activation that follows is a plain link's; one
  // that comes first makes the WAV and then follows the link.
  function downloadLink(file, row) {
    var link = fill(element("a", "download"), [{ name: row.output }]);
    link.href = "#";
    link.download = savedName(row.output);
    link.setAttribute("aria-label", "WAV of " + recordLabel(file, row) + ": " +
      visibleName(savedName(row.output)));
    var made = null;
    function make() {
      if (made === null) {
        made = converter.renderWav(file, row.index).then(function (wav) {
          link.href = URL.createObjectURL(new Blob([wav], { type: "audio/wav" }));
          link.dataset.ready = "1";
          return true;
        }, function () {
          made = null;
          setStatus(readFailure(file, ["The WAV of record " + row.number + " was not made."]));
          return false;
        });
      }
      return made;
    }
    link.addEventListener("pointerenter", make);
    link.addEventListener("focus", make);
    link.addEventListener("click", function (event) {
      if (link.dataset.ready === "1") {
        return;
      }
      event.preventDefault();
      make().then(function (ready) {
        if (ready) {
          link.click();
        }
      });
    });
    return link;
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

  // The table of a file's records. Its rows are laid out as grids in
  // groups of ROWS_PER_GROUP, and a group off the screen is not laid out
  // at all (content-visibility in page.css): a plain table of ten thousand
  // rows takes seconds to lay out. The roles keep it a table for assistive
  // technology.
  var ROWS_PER_GROUP = 250;

  function recordTable() {
    var table = element("table");
    table.setAttribute("role", "table");
    var head = element("thead");
    head.setAttribute("role", "rowgroup");
    var line = element("tr");
    line.setAttribute("role", "row");
    COLUMNS.forEach(function (column) {
      var cell = element("th", column[2], column[0]);
      cell.scope = "col";
      cell.setAttribute("role", "columnheader");
      line.appendChild(cell);
    });
    var actions = element("th", "actions", "train");
    actions.scope = "col";
    actions.setAttribute("role", "columnheader");
    line.appendChild(actions);
    head.appendChild(line);
    table.appendChild(head);
    return table;
  }

  // Appends a row to the table's last group, starting a new group when
  // that one is full.
  function appendRow(table, line) {
    var groups = table.tBodies;
    var group = groups[groups.length - 1];
    if (!group || group.rows.length === ROWS_PER_GROUP) {
      group = element("tbody");
      group.setAttribute("role", "rowgroup");
      table.appendChild(group);
    }
    group.appendChild(line);
  }

  function recordRow(file, row) {
    var line = element("tr");
    line.setAttribute("role", "row");
    COLUMNS.forEach(function (column) {
      var cell = element("td", column[2]);
      cell.setAttribute("role", "cell");
      cell.dataset.label = column[0];
      if (column[1] === "output") {
        cell.appendChild(downloadLink(file, row));
        var note = savedAsNote(row.output);
        if (note !== null) {
          cell.appendChild(note);
        }
      } else {
        cell.textContent = String(row[column[1]]);
      }
      line.appendChild(cell);
    });
    var actions = element("td", "actions");
    actions.setAttribute("role", "cell");
    var picture = element("button", "picture", "Picture");
    picture.type = "button";
    picture.setAttribute("aria-label", "Picture of " + recordLabel(file, row));
    picture.addEventListener("click", function () {
      showPicture(file, row);
    });
    var play = element("button", "play");
    play.type = "button";
    play.dataset.record = recordLabel(file, row);
    showPlay(play, false, "stopped");
    play.addEventListener("click", function () {
      togglePlay(play, file, row);
    });
    actions.appendChild(picture);
    actions.appendChild(play);
    line.appendChild(actions);
    return line;
  }

  // Zips every WAV of `file`. The button keeps the focus and says that it
  // is busy while it saves; a click then does nothing.
  function saveAll(file, button) {
    if (button.getAttribute("aria-disabled") === "true") {
      return;
    }
    button.setAttribute("aria-disabled", "true");
    var chunks = [];
    var zip = new fflate.Zip(function (error, chunk) {
      if (!error) {
        chunks.push(chunk);
      }
    });
    var zipName = file.name + ".zip";
    var saved = { name: savedName(zipName) };
    converter.forEachWav(file, file.name, function (name, wav) {
      var entry = new fflate.ZipDeflate(name, { level: 6 });
      zip.add(entry);
      entry.push(wav, true);
    }, function (done) {
      setStatus(["Saving ", saved, ": " + percent(done, file.size)]);
    }).then(function () {
      zip.end();
      saveBlob(new Blob(chunks, { type: "application/zip" }), saved.name);
      setStatus(["Saved ", saved, "."]);
    }, function () {
      setStatus(readFailure(file, [saved, " was not saved."]));
    }).then(function () {
      button.removeAttribute("aria-disabled");
    });
  }

  // Says what a file that the table cannot show is, or null when there is
  // a table to show.
  function refusal(file) {
    if (file.size > converter.maxFileSize) {
      return [{ name: file.name }, " is " + bytesText(file.size) + ", 2 GiB or more: too large " +
        "to read, as the command line refuses it. A record file must be smaller than 2 GiB."];
    }
    if (file.size === 0) {
      return [{ name: file.name }, " is empty: 0 bytes, no records."];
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

  function showFolder(name) {
    var section = fileSection(name);
    var words = [{ name: name }, " is a folder, not a record file: choose or drop the " +
      "record files in it."];
    showError(section, words);
    section.dataset.state = "refused";
    setStatus(words);
  }

  function listFile(file) {
    var section = fileSection(file.name);
    var head = section.firstChild;
    var summary = element("p", "summary", bytesText(file.size));
    head.appendChild(summary);

    var refused = refusal(file);
    if (refused !== null) {
      showError(section, refused);
      section.dataset.state = "refused";
      setStatus(refused);
      return Promise.resolve();
    }
    var records = converter.exports.file_record_count(file.size);
    if (converter.exports.file_record_offset(records) !== file.size) {
      section.appendChild(fill(element("p", "note cut"), [{ name: file.name },
        " does not end at the end of a record: it is read as records all the same, as on the " +
        "command line, and the bytes its last record lacks read as 0."]));
    }
    var table = recordTable();
    var wrap = element("div", "table-wrap");
    wrap.appendChild(table);
    wrap.tabIndex = 0;
    wrap.setAttribute("role", "region");
    wrap.setAttribute("aria-label", "Records of " + visibleName(file.name));
    // The table is shown once the whole file is read, so that it is laid
    // out once and not again after every slice.
    return converter.listFile(file, file.name, function (rows) {
      rows.forEach(function (row) {
        appendRow(table, recordRow(file, row));
      });
    }, function (done) {
      setStatus(["Reading ", { name: file.name }, ": " + percent(done, file.size)]);
    }).then(function (count) {
      var counted = count.inUse + " of " + count.records + " records in use";
      summary.textContent = bytesText(file.size) + "; " + counted;
      if (count.inUse === 0) {
        showError(section, ["no record in use, nothing to save"]);
        section.dataset.state = "empty";
      } else {
        section.appendChild(wrap);
        var zipName = file.name + ".zip";
        var save = fill(element("button", "save-all"), ["Save all (", { name: zipName }, ")"]);
        save.type = "button";
        save.addEventListener("click", function () {
          saveAll(file, save);
        });
        head.appendChild(save);
        var note = savedAsNote(zipName);
        if (note !== null) {
          head.appendChild(note);
        }
        section.dataset.state = "listed";
      }
      setStatus([{ name: file.name }, ": " + counted + "."]);
    }, function () {
      var words = readFailure(file, ["Its records were not listed."]);
      showError(section, words);
      section.dataset.state = "failed";
      setStatus(words);
    });
  }

  // Lists `entries` ({ file } or { folder }: a name) one after the other,
  // in the order given.
  function takeEntries(entries) {
    entries.forEach(function (entry) {
      listing = listing.then(function () {
        if (entry.folder !== undefined) {
          showFolder(entry.folder);
          return undefined;
        }
        return listFile(entry.file);
      });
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

  function watchInput() {
    var input = document.getElementById("files");
    input.addEventListener("change", function () {
      takeEntries(Array.prototype.map.call(input.files, function (file) {
        return { file: file };
      }));
      input.value = "";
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
      takeEntries(droppedEntries(event.dataTransfer));
    });
  }

  RudidiRecords.load().then(function (loaded) {
    converter = loaded;
    watchInput();
    document.body.dataset.ready = "1";
  }, function () {
    setStatus(["The converter could not be started in this browser: it needs WebAssembly."]);
  });
})();
