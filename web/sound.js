// The page's sound: one AudioContext, and one sound at a time in the whole
// page. Play on a record stops any other sound, and a second click on the
// same button, even before it sounds, stops it. The play button's text,
// state and name follow the sound, on whichever button the record's row
// has when it is built again. The context is asked for the output's own
// rate where the device allows, so that the edges are not moved by
// resampling.
//
// A sound is known by a key (its table and row) and told of by the
// caller's tell(kind): "silent" where the browser has no sound output,
// "failed" where its WAV could not be made.
//
// A classic script: it defines RudidiSound.
"use strict";

var RudidiSound = (function () {
  // How long a context may take to start before the page takes it that
  // the browser has no sound output here.
  var START_MS = 1000;

  var audio = null;
  // { key, button, source } while a sound is started or playing, else
  // null; `button` is null while its row is not built.
  var current = null;

  function context() {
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

  // Resolves to whether the context runs within START_MS. Called in the
  // click's own task, so that the browser lets it start.
  function started(running) {
    if (running.state === "running") {
      return Promise.resolve(true);
    }
    return new Promise(function (resolve) {
      function settle() {
        clearTimeout(timer);
        running.removeEventListener("statechange", check);
        resolve(running.state === "running");
      }
      function check() {
        if (running.state === "running") {
          settle();
        }
      }
      var timer = setTimeout(settle, START_MS);
      running.addEventListener("statechange", check);
      running.resume().then(check, function () {});
    });
  }

  // The sound of the WAV `bytes` (a copy the caller gives up).
  function decode(bytes) {
    return context().decodeAudioData(bytes.buffer);
  }

  // The button says what its record's sound does: `state` is "stopped",
  // "starting", "playing", "ended", "silent" or "failed".
  function showPlay(button, playing, state) {
    button.textContent = playing ? "Stop" : "Play";
    button.setAttribute("aria-pressed", playing ? "true" : "false");
    button.setAttribute("aria-label", (playing ? "Stop " : "Play ") + button.dataset.record);
    button.dataset.state = state;
  }

  function stop(state) {
    if (current === null) {
      return;
    }
    var stopped = current;
    current = null;
    if (stopped.source !== null) {
      stopped.source.onended = null;
      stopped.source.stop();
    }
    if (stopped.button !== null) {
      showPlay(stopped.button, false, state);
    }
  }

  // Plays or stops the sound `key` of `button`'s row; makeWav() resolves
  // to its WAV.
  function toggle(key, button, makeWav, tell) {
    var mine = current !== null && current.key === key;
    stop("stopped");
    if (mine) {
      return;
    }
    var sound = { key: key, button: button, source: null };
    current = sound;
    showPlay(button, true, "starting");
    var running = context();
    Promise.all([started(running), makeWav().then(decode)]).then(function (ready) {
      if (current !== sound) {
        return;
      }
      if (!ready[0]) {
        stop("silent");
        tell("silent");
        return;
      }
      var source = running.createBufferSource();
      source.buffer = ready[1];
      source.connect(running.destination);
      source.onended = function () {
        if (current === sound) {
          current = null;
          if (sound.button !== null) {
            showPlay(sound.button, false, "ended");
          }
        }
      };
      sound.source = source;
      source.start();
      if (sound.button !== null) {
        sound.button.dataset.state = "playing";
      }
    }).catch(function () {
      if (current === sound) {
        stop("failed");
      }
      tell("failed");
    });
  }

  // A row built again: its play button shows the sound of `key`.
  function built(key, button) {
    if (current !== null && current.key === key) {
      current.button = button;
      showPlay(button, true, current.source === null ? "starting" : "playing");
    } else {
      showPlay(button, false, "stopped");
    }
  }

  // A row taken out of the document, with its play button.
  function dropped(button) {
    if (current !== null && current.button === button) {
      current.button = null;
    }
  }

  // Stops the sound whose key starts with `prefix`, where one plays.
  function stopOf(prefix) {
    if (current !== null && current.key.indexOf(prefix) === 0) {
      stop("stopped");
    }
  }

  return { toggle: toggle, built: built, dropped: dropped, decode: decode, stopOf: stopOf };
})();
