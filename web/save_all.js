// "Save all": every WAV of a file, or of every file listed, in one zip
// (RudidiZip), rendered and written as the zip is made. Where the browser
// lets a page write a file the user picks (showSaveFilePicker), the zip is
// written into it, and it is "saved" once the file is closed; a Cancel or
// a failure gives the file up and removes it, and says so where it cannot.
// Elsewhere the zip is made as a Blob of parts and handed to the browser's
// downloads, which is all the page can know of it. Progress, the outcome
// and failures are told beside the button that started it; Cancel stops
// the save after the slice it is in. Leaving the page asks first while a
// save runs.
//
// Each WAV goes into the zip under the name a download of it gets
// (RudidiNames.savedName), and the page says so once where that is not
// the command line's name.
//
// A classic script: it defines RudidiSaveAll, and needs RudidiZip,
// RudidiRecords, RudidiNames and RudidiWords, loaded before it.
"use strict";

var RudidiSaveAll = (function () {
  var words = RudidiWords;
  var running = 0;

  window.addEventListener("beforeunload", function (event) {
    if (running > 0) {
      event.preventDefault();
      event.returnValue = "";
    }
  });

  // The name a WAV named `output` (the command line's name) has in the
  // zip, for the rows of one file: its own, or its saved name where that
  // differs. Only the file's name can make it differ, so its longest
  // output name tells.
  function entryNamer(rows) {
    var longest = rows.outputName(rows.records);
    var mapped = RudidiNames.savedName(longest) !== longest;
    return function (output) {
      return mapped ? RudidiNames.savedName(output) : output;
    };
  }

  // Words for the names of `rows`' WAVs in the zip where they are not the
  // command line's; null where they are.
  function renamedWords(rows) {
    var name = entryNamer(rows);
    var first = rows.outputName(rows.number(0));
    var last = rows.outputName(rows.number(rows.count - 1));
    if (name(first) === first) {
      return null;
    }
    var said = ["In the zip, its WAVs are named as their downloads are: ", { name: name(first) }];
    return first === last ? said.concat(["."]) : said.concat([" to ", { name: name(last) }, "."]);
  }

  // A file the user picks, where the browser lets the page write one:
  // { handle, sink }; null where it cannot, so that the zip is made as a
  // Blob of parts instead. Rejects with an AbortError when the user picks
  // none.
  function pickedFile(name) {
    if (typeof window.showSaveFilePicker !== "function") {
      return Promise.resolve(null);
    }
    var handle = null;
    return window.showSaveFilePicker({ suggestedName: name, types: [{ description: "Zip archive",
      accept: { "application/zip": [".zip"] } }] }).then(function (picked) {
      handle = picked;
      return picked.createWritable();
    }).then(function (stream) {
      return { handle: handle, sink: RudidiZip.toWritable(stream) };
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

  // Gives up the picked file: what was written is discarded, and the file
  // the picker made is removed. Resolves to whether no file is left.
  function giveUp(picked, reason) {
    return picked.sink.abort(reason).catch(function () {}).then(function () {
      return typeof picked.handle.remove === "function" ? picked.handle.remove() : Promise.reject();
    }).then(function () {
      return true;
    }, function () {
      return false;
    });
  }

  // Hands `blob` to the browser's downloads under `name`. The page keeps
  // nothing of it once the browser has begun the download.
  function handOver(blob, name) {
    var link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.hidden = true;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () {
      URL.revokeObjectURL(link.href);
    }, 10000);
  }

  // Zips every row of each of `files` ({ conversion, file, rows }) into a
  // zip named `zipName`, telling how it goes by say(parts, isError);
  // `job` is { cancelled }. An entry whose name another file's entry took
  // goes into a folder named after its file.
  function save(files, zipName, job, say) {
    var saved = { name: zipName };
    var total = files.reduce(function (sum, one) {
      return sum + one.rows.count;
    }, 0);
    var done = 0;
    var taken = new Set();
    var picked = null;
    var current = null;
    say(["Saving ", saved, "…"], false);
    var started = new Date();
    return pickedFile(zipName).then(function (file) {
      picked = file;
      var blobSink = picked === null ? RudidiZip.toBlob() : null;
      var zip = RudidiZip.writer((picked ? picked.sink : blobSink).part, started);
      var zipOne = function (index) {
        if (index === files.length) {
          return Promise.resolve(true);
        }
        current = files[index];
        var name = entryNamer(current.rows);
        var file = current.file;
        var before = done;
        return RudidiRecords.eachWav(current.conversion, current.file, current.rows,
          function (output, wav) {
            var entry = name(output);
            if (taken.has(entry)) {
              entry = RudidiNames.savedName(file.name) + "/" + entry;
            }
            taken.add(entry);
            zip.add(entry, wav);
          }, function (wavs) {
            done = before + wavs;
            say(["Saving ", saved, ": " + words.grouped(done) + " of " +
              words.countText(total, "WAV", "WAVs") + ", " + words.megabytes(zip.size())], false);
            if (job.cancelled || picked === null) {
              return !job.cancelled;
            }
            return written(picked.sink.drained()).then(function () {
              return !job.cancelled;
            });
          }).then(function (complete) {
          return complete ? zipOne(index + 1) : false;
        });
      };
      return zipOne(0).then(function (complete) {
        if (!complete) {
          return picked === null ? true : giveUp(picked, "cancelled");
        }
        zip.finish();
        var size = words.megabytes(zip.size());
        var count = words.countText(total, "WAV", "WAVs");
        if (picked === null) {
          handOver(blobSink.blob(), zipName);
          say([saved, " was handed to your browser's downloads: " + count + ", " + size + "."],
            false);
          return null;
        }
        return written(picked.sink.close()).then(function () {
          say(["Saved ", saved, ": " + count + ", " + size + "."], false);
          return null;
        });
      }).then(function (gone) {
        if (gone !== null) {
          say([saved, " was not saved: cancelled."].concat(left(gone, saved)), false);
        }
      });
    }).catch(function (error) {
      if (error && error.name === "AbortError") {
        say([saved, " was not saved: no file was picked."], false);
        return undefined;
      }
      var after = picked === null ? Promise.resolve(true) : giveUp(picked, "failed");
      return after.then(function (gone) {
        var why = error && error.written === false ? [saved, " was not saved: the file picked " +
          "could not be written."] : words.readFailure(current.file.name, [saved,
          " was not saved."]);
        say(why.concat(left(gone, saved)), true);
      });
    });
  }

  // What is said of a picked file that could not be removed.
  function left(gone, saved) {
    return gone ? [] : [" The empty file ", saved, " that the browser made for it is left " +
      "where you chose to save it."];
  }

  // Makes `button` save the files of files() ({ conversion, file, rows }
  // each) into one zip named `zipName` and `cancel` stop it; say(parts,
  // isError) tells how it goes. Returns { cancel() }, which stops a save
  // that runs.
  function attach(button, cancel, zipName, files, say) {
    var job = null;
    button.addEventListener("click", function () {
      if (job !== null) {
        return;
      }
      job = { cancelled: false };
      running++;
      button.setAttribute("aria-disabled", "true");
      cancel.hidden = false;
      save(files(), zipName, job, say).then(function () {
        job = null;
        running--;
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
    return {
      cancel: function () {
        if (job !== null) {
          job.cancelled = true;
        }
      },
    };
  }

  return { attach: attach, renamedWords: renamedWords };
})();
