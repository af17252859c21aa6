// The page: files picked or dropped become a table each, with the figures
// of `rudidi --list`, and each record a picture, play and stop, and its WAV;
// "Save all" zips them with fflate. What a record holds and what its WAV
// is comes from the module (records.js); this script builds the page.
// A WAV is made when it is asked for, never up front, and a file is read
// in slices, never whole.
"use strict";

(function () {
  var converter = null;
  var queue = Promise.resolve();
  var audio = null;
  var playing = null; // { source, button }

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

  function setStatus(text) {
    statusLine.textContent = text;
  }

  function bytesText(size) {
    return size.toLocaleString("en-US") + " bytes";
  }

  function percent(done, size) {
    return size > 0 ? Math.floor((100 * done) / size) + "%" : "100%";
  }

  function showError(section, text) {
    var line = element("p", "error", text);
    line.setAttribute("role", "alert");
    section.appendChild(line);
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

  function decodedWav(file, index) {
    return converter.renderWav(file, index).then(function (wav) {
      return audioContext().decodeAudioData(wav.buffer);
    });
  }

  function stopPlaying() {
    if (playing !== null) {
      var current = playing;
      playing = null;
      current.source.onended = null;
      current.source.stop();
      current.button.textContent = "Play";
      current.button.setAttribute("aria-pressed", "false");
      current.button.dataset.state = "stopped";
    }
  }

  function togglePlay(button, file, index) {
    if (playing !== null && playing.button === button) {
      stopPlaying();
      return;
    }
    stopPlaying();
    var context = audioContext();
    context.resume();
    decodedWav(file, index).then(function (sound) {
      var source = context.createBufferSource();
      source.buffer = sound;
      source.connect(context.destination);
      playing = { source: source, button: button };
      source.onended = function () {
        playing = null;
        button.textContent = "Play";
        button.setAttribute("aria-pressed", "false");
        button.dataset.state = "ended";
      };
      button.textContent = "Stop";
      button.setAttribute("aria-pressed", "true");
      button.dataset.state = "playing";
      source.start();
    }, function (error) {
      setStatus("The record could not be played: " + error.message);
    });
  }

  // A tick step in milliseconds that gives at most about ten ticks.
  function tickStep(milliseconds) {
    var steps = [1, 2, 5, 10, 20, 50, 100, 200, 500];
    for (var i = 0; i < steps.length; i++) {
      if (milliseconds / steps[i] <= 10) {
        return steps[i];
      }
    }
    return 1000;
  }

  // The square wave of the decoded sound against time, as the level of the
  // left channel drawn as steps, with a grey tick every few milliseconds.
  function drawTrain(canvas, sound) {
    var ratio = window.devicePixelRatio || 1;
    var width = Math.max(300, Math.round(canvas.clientWidth || 960));
    var height = Math.round(width / 4);
    canvas.width = width * ratio;
    canvas.height = height * ratio;
    var context = canvas.getContext("2d");
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.fillStyle = "#fff";
    context.fillRect(0, 0, width, height);
    var samples = sound.getChannelData(0);
    var milliseconds = (1000 * samples.length) / sound.sampleRate;
    var left = 8, right = width - 8, top = 20, bottom = height - 24;
    var x = function (frame) {
      return left + ((right - left) * frame) / samples.length;
    };
    var y = function (level) {
      return bottom - (bottom - top) * level;
    };
    var step = tickStep(milliseconds);
    context.strokeStyle = "#d8d8d8";
    context.fillStyle = "#555";
    context.font = "12px sans-serif";
    context.lineWidth = 1;
    for (var ms = 0; ms <= milliseconds; ms += step) {
      var tx = Math.round(x((ms * sound.sampleRate) / 1000)) + 0.5;
      context.beginPath();
      context.moveTo(tx, top - 8);
      context.lineTo(tx, bottom);
      context.stroke();
      context.fillText(ms + " ms", Math.min(tx + 2, right - 40), height - 8);
    }
    var peak = 0;
    for (var i = 0; i < samples.length; i++) {
      peak = Math.max(peak, Math.abs(samples[i]));
    }
    var level = function (sample) {
      return peak > 0 ? sample / peak : 0;
    };
    context.strokeStyle = "#1f3f8f";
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
    return milliseconds;
  }

  function showPicture(file, row) {
    var dialog = document.getElementById("picture");
    var canvas = document.getElementById("picture-canvas");
    document.getElementById("picture-title").textContent = row.output;
    document.getElementById("picture-caption").textContent = "";
    dialog.showModal();
    decodedWav(file, row.index).then(function (sound) {
      var milliseconds = drawTrain(canvas, sound);
      document.getElementById("picture-caption").textContent =
        "Record " + row.number + ": " + row.slots + " slots, " + milliseconds.toFixed(3) +
        " ms; grey ticks are milliseconds.";
    }, function (error) {
      document.getElementById("picture-caption").textContent =
        "The picture could not be drawn: " + error.message;
    });
  }

  // The download link holds the WAV from the moment it is pointed at or
  // focused, so that the activation that follows is a plain link's; one
  // that comes first makes the WAV and then follows the link.
  function downloadLink(file, row) {
    var link = element("a", "download", row.output);
    link.href = "#";
    link.download = row.output;
    var made = null;
    function make() {
      if (made === null) {
        made = converter.renderWav(file, row.index).then(function (wav) {
          link.href = URL.createObjectURL(new Blob([wav], { type: "audio/wav" }));
          link.dataset.ready = "1";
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
      make().then(function () {
        link.click();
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
      } else {
        cell.textContent = String(row[column[1]]);
      }
      line.appendChild(cell);
    });
    var actions = element("td", "actions");
    actions.setAttribute("role", "cell");
    var picture = element("button", "picture", "Picture");
    picture.type = "button";
    picture.setAttribute("aria-label", "Picture of record " + row.number);
    picture.addEventListener("click", function () {
      showPicture(file, row);
    });
    var play = element("button", "play", "Play");
    play.type = "button";
    play.setAttribute("aria-pressed", "false");
    play.setAttribute("aria-label", "Play record " + row.number);
    play.addEventListener("click", function () {
      togglePlay(play, file, row.index);
    });
    actions.appendChild(picture);
    actions.appendChild(play);
    line.appendChild(actions);
    return line;
  }

  function saveAll(file, button) {
    button.disabled = true;
    var chunks = [];
    var zip = new fflate.Zip(function (error, chunk) {
      if (error) {
        throw error;
      }
      chunks.push(chunk);
    });
    var zipName = file.name + ".zip";
    converter.forEachWav(file, file.name, function (name, wav) {
      var entry = new fflate.ZipDeflate(name, { level: 6 });
      zip.add(entry);
      entry.push(wav, true);
    }, function (done) {
      setStatus("Saving " + zipName + ": " + percent(done, file.size));
    }).then(function () {
      zip.end();
      saveBlob(new Blob(chunks, { type: "application/zip" }), zipName);
      setStatus("Saved " + zipName + ".");
    }, function (error) {
      setStatus(file.name + " could not be read: " + error.message);
    }).then(function () {
      button.disabled = false;
    });
  }

  // Says what a file that the table cannot show is, or null when there is
  // a table to show.
  function refusal(file) {
    if (file.size > converter.maxFileSize) {
      return file.name + " is " + bytesText(file.size) + ", 2 GiB or more: too large to read, " +
        "as the command line refuses it. A record file must be smaller than 2 GiB.";
    }
    if (file.size === 0) {
      return file.name + " is empty: 0 bytes, no records.";
    }
    return null;
  }

  function listFile(file) {
    var section = element("section", "file");
    section.dataset.state = "reading";
    var head = element("div", "file-head");
    head.appendChild(element("h2", "", file.name));
    var summary = element("p", "summary", bytesText(file.size));
    head.appendChild(summary);
    section.appendChild(head);
    results.appendChild(section);

    var refused = refusal(file);
    if (refused !== null) {
      showError(section, refused);
      section.dataset.state = "refused";
      setStatus(refused);
      return Promise.resolve();
    }
    var records = converter.exports.file_record_count(file.size);
    if (converter.exports.file_record_offset(records) !== file.size) {
      section.appendChild(element("p", "note cut",
        file.name + " does not end at the end of a record: it is read as records all the same, " +
        "as on the command line, and the bytes its last record lacks read as 0."));
    }
    var table = recordTable();
    var wrap = element("div", "table-wrap");
    wrap.appendChild(table);
    wrap.tabIndex = 0;
    wrap.setAttribute("aria-label", "Records of " + file.name);
    // The table is shown once the whole file is read, so that it is laid
    // out once and not again after every slice.
    return converter.listFile(file, file.name, function (rows) {
      rows.forEach(function (row) {
        appendRow(table, recordRow(file, row));
      });
    }, function (done) {
      setStatus("Reading " + file.name + ": " + percent(done, file.size));
    }).then(function (count) {
      summary.textContent = bytesText(file.size) + "; " + count.inUse + " of " + count.records +
        " records in use";
      if (count.inUse > 0) {
        section.appendChild(wrap);
      }
      if (count.inUse === 0) {
        showError(section, "no record in use, nothing to save");
        section.dataset.state = "empty";
      } else {
        var save = element("button", "save-all", "Save all (" + file.name + ".zip)");
        save.type = "button";
        save.addEventListener("click", function () {
          saveAll(file, save);
        });
        head.appendChild(save);
        section.dataset.state = "listed";
      }
      setStatus(file.name + ": " + count.inUse + " of " + count.records + " records in use.");
    }, function (error) {
      var text = file.name + " could not be read: " + error.message;
      showError(section, text);
      section.dataset.state = "failed";
      setStatus(text);
    });
  }

  function takeFiles(files) {
    Array.prototype.forEach.call(files, function (file) {
      queue = queue.then(function () {
        return listFile(file);
      });
    });
  }

  function watchInput() {
    var input = document.getElementById("files");
    input.addEventListener("change", function () {
      takeFiles(input.files);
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
      takeFiles(event.dataTransfer.files);
    });
  }

  RudidiRecords.load().then(function (loaded) {
    converter = loaded;
    watchInput();
    document.body.dataset.ready = "1";
  }, function (error) {
    setStatus("The converter could not be started in this browser: " + error.message);
  });
})();
