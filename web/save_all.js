// "Save all": every WAV of a file in one zip (RudidiZip), rendered and
// written as the zip is made: into a file the user picks where the browser
// lets a page write one (showSaveFilePicker), else as a Blob of parts that
// is then handed to the browser's downloads. Progress is told in words,
// and Cancel stops it after the slice it is in. The Save all button keeps
// the focus and says that it is busy; a click then does nothing.
//
// A classic script: it defines RudidiSaveAll, and needs RudidiZip,
// RudidiRecords, RudidiNames and RudidiWords, loaded before it.
"use strict";

var RudidiSaveAll = (function () {
  var words = RudidiWords;

  // A file the user picks, where the browser lets the page write one, as
  // the zip's sink; null where it does not, so that the zip is made as a
  // Blob of parts instead. Rejects with an AbortError when the user picks
  // none.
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

  // Starts a download of `blob` under `name`, as a link the page holds.
  function saveBlob(blob, name) {
    var link = document.createElement("a");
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

  // Zips every row of `rows`, the listing of `file`, telling its progress
  // and outcome by tell(parts); `job` is { cancelled }.
  function save(conversion, file, rows, job, tell) {
    var saved = { name: RudidiNames.savedName(file.name + ".zip") };
    var total = rows.count;
    tell(["Saving ", saved, "…"]);
    var started = new Date();
    return pickedSink(saved.name).then(function (picked) {
      var blobSink = picked === null ? RudidiZip.toBlob() : null;
      var sink = picked || blobSink;
      job.sink = picked;
      var zip = RudidiZip.writer(sink.part, started);
      return RudidiRecords.eachWav(conversion, file, rows, function (name, wav) {
        zip.add(name, wav);
      }, function (done) {
        tell(["Saving ", saved, ": " + words.grouped(done) + " of " +
          words.countText(total, "WAV", "WAVs") + ", " + words.megabytes(zip.size())]);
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
          tell([saved, " was not saved: cancelled."]);
          return undefined;
        }
        zip.finish();
        var end = picked === null ? Promise.resolve(saveBlob(blobSink.blob(), saved.name))
          : written(picked.close());
        return end.then(function () {
          tell(["Saved ", saved, ": " + words.countText(total, "WAV", "WAVs") + ", " +
            words.megabytes(zip.size()) + "."]);
        });
      });
    }).catch(function (error) {
      if (error && error.name === "AbortError") {
        tell([saved, " was not saved: no file was picked."]);
        return;
      }
      if (job.sink !== null) {
        job.sink.abort("failed").catch(function () {});
      }
      tell(error && error.written === false ? [saved, " was not saved: the file picked " +
        "could not be written."] : words.readFailure(file.name, [saved, " was not saved."]));
    });
  }

  // Makes `button` save every row of `rows` (the listing of `file`) and
  // `cancel` stop it; tell(parts) says how it goes.
  function attach(conversion, file, rows, button, cancel, tell) {
    var job = null;
    button.addEventListener("click", function () {
      if (job !== null) {
        return;
      }
      job = { cancelled: false, sink: null };
      button.setAttribute("aria-disabled", "true");
      cancel.hidden = false;
      save(conversion, file, rows, job, tell).then(function () {
        job = null;
        button.removeAttribute("aria-disabled");
        var focused = document.activeElement === cancel;
        cancel.hidden = true;
        if (focused) {
          button.focus();
        }
      });
    });
    cancel.addEventListener("click", function () {
      if (job !== null) {
        job.cancelled = true;
      }
    });
  }

  return { attach: attach };
})();
