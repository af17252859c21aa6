// The page_bench's page that only reads: the page's module, binding and
// reader (rudidi-module.js, conversion.js, slice_reader.js,
// slice_worker.js, rows.js, records.js) and nothing else of the page,
// under its policy. read() reads the chosen file as the page's listing
// reads it, doing nothing with the slices: the floor of what reading
// costs in each engine. walk() lists it through the page's own listing
// with no table: the reading and the module's walk of every slice, and
// nothing of the page's document. plainTable() lists the file through the
// page's own listing and puts every row into a plain table, with the
// page's columns, a link and two buttons a row, in a box of the page's
// table's size, for the scroll steps to be measured against.
"use strict";

var BenchReading = (function () {
  var TASK_MS = 25;

  function chosenFile() {
    return document.getElementById("files").files[0];
  }

  // Gives the page a task where TASK_MS have passed `since`, as the
  // listing does; resolves to the time the next TASK_MS count from.
  async function taskAfter(since) {
    if (performance.now() - since < TASK_MS) {
      return since;
    }
    await new Promise(function (resolve) {
      setTimeout(resolve, 0);
    });
    return performance.now();
  }

  // Reads the chosen file alone, giving the page a task every TASK_MS as
  // the listing does; resolves to the milliseconds it took.
  async function benchRead(conversion) {
    var file = chosenFile();
    var reader = RudidiSliceWorker.reader(file, conversion.slicesOf(file.size));
    var start = performance.now();
    var since = start;
    while ((await reader.read()) !== null) {
      since = await taskAfter(since);
    }
    return performance.now() - start;
  }

  // Reads the chosen file as the page's reader does, but each slice by
  // `file.slice(...).arrayBuffer()` copied into one buffer, used again:
  // the way of reading that makes no stream, measured beside the page's.
  async function benchSliced(conversion) {
    var file = chosenFile();
    var slices = conversion.slicesOf(file.size);
    var buffer = new Uint8Array(slices.length > 0 ? slices[0][3] - slices[0][2] : 0);
    var start = performance.now();
    var since = start;
    for (var at = 0; at < slices.length; at++) {
      var bytes = await file.slice(slices[at][2], slices[at][3]).arrayBuffer();
      buffer.set(new Uint8Array(bytes));
      since = await taskAfter(since);
    }
    return performance.now() - start;
  }

  // Lists the chosen file through the page's own listing, with no table;
  // resolves to the milliseconds it took.
  async function benchWalk(conversion) {
    var file = chosenFile();
    var start = performance.now();
    await RudidiRecords.listFile(conversion, file, file.name, function () {}, function () {});
    return performance.now() - start;
  }

  function cell(row, text) {
    var td = document.createElement("td");
    td.textContent = text;
    row.appendChild(td);
  }

  // Every row of the chosen file in a plain table in a box `height` px
  // tall; resolves to the rows.
  async function plainTable(conversion, height) {
    var file = chosenFile();
    var rows = await RudidiRecords.listFile(conversion, file, file.name, function () {},
      function () {});
    var box = document.createElement("div");
    box.id = "plain";
    box.style.height = height + "px";
    box.style.overflow = "auto";
    var table = document.createElement("table");
    var body = document.createElement("tbody");
    for (var place = 0; place < rows.count; place++) {
      var row = rows.row(place);
      var tr = document.createElement("tr");
      [row.number, row.slots, row.end, row.data, row.seconds, row.sound].forEach(function (text) {
        cell(tr, String(text));
      });
      var link = document.createElement("a");
      link.href = "#";
      link.textContent = row.output;
      var actions = document.createElement("td");
      actions.appendChild(link);
      ["Picture", "Play"].forEach(function (name) {
        var button = document.createElement("button");
        button.type = "button";
        button.textContent = name;
        actions.appendChild(button);
      });
      tr.appendChild(actions);
      body.appendChild(tr);
    }
    table.appendChild(body);
    box.appendChild(table);
    document.body.appendChild(box);
    return rows.count;
  }

  var started = RudidiConversion.load();
  Promise.all([started, RudidiSliceWorker.start()]).then(function () {
    document.body.dataset.ready = "1";
  });
  return {
    read: function () {
      return started.then(benchRead);
    },
    walk: function () {
      return started.then(benchWalk);
    },
    sliced: function () {
      return started.then(benchSliced);
    },
    plainTable: function (height) {
      return started.then(function (conversion) {
        return plainTable(conversion, height);
      });
    },
  };
})();
