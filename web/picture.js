// The picture of a record's train: its WAV decoded and drawn as the level
// of the left channel against milliseconds, as steps, with a grey tick at
// a step of milliseconds whose labels do not touch, in the page's dialog,
// with a caption that says what is drawn.
//
// A classic script: it defines RudidiPicture, and needs RudidiDom and
// RudidiSound, loaded before it.
"use strict";

var RudidiPicture = (function () {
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
      var label = RudidiDom.element("span", "", ms + " ms");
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

  // Shows the picture of `record`: { output, label ("record 4 of
  // KRX.DAT"), number, slots, makeWav() resolving to its WAV, and the
  // failure's words where the WAV cannot be made }.
  function show(record) {
    var dialog = document.getElementById("picture");
    var canvas = document.getElementById("picture-canvas");
    var axis = document.getElementById("picture-axis");
    var caption = document.getElementById("picture-caption");
    RudidiDom.fill(document.getElementById("picture-title"), [{ name: record.output }]);
    caption.textContent = "";
    axis.textContent = "";
    canvas.setAttribute("aria-label", "The square wave of " + record.label);
    dialog.showModal();
    record.makeWav().then(RudidiSound.decode).then(function (decoded) {
      var drawn = drawTrain(canvas, axis, decoded);
      var words = "Record " + record.number + ": " + record.slots + " slots, " +
        drawn[0].toFixed(3) + " ms; a grey tick every " + drawn[1] + " ms.";
      caption.textContent = words;
      canvas.setAttribute("aria-label", "The square wave of " + record.label + ": " + words);
    }).catch(function () {
      RudidiDom.fill(caption, record.failure);
    });
  }

  return { show: show };
})();
