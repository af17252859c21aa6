// Every WAV of a record file as the page's "Save all" makes them: slices
// of whole records copied into the module's memory, one WAV rendered at a
// time. A classic script, for node and for the benches' page alike.
"use strict";

// Calls onWav(bytes, index) for every record in use of `file` (a
// Uint8Array) with a view of the module's memory that holds its WAV until
// the next render; returns how many there were.
function benchWalk(exports, file, onWav) {
  const memory = new Uint8Array(exports.memory.buffer);
  const records = exports.file_record_count(file.length);
  const perSlice = exports.slice_records();
  const wavAt = exports.wav_address();
  let inUse = 0;
  for (let first = 0; first < records; first += perSlice) {
    const after = Math.min(first + perSlice, records);
    const end = after < records ? exports.file_record_offset(after) : file.length;
    const slice = file.subarray(exports.file_record_offset(first), end);
    memory.set(slice, exports.slice_address());
    for (let index = 0; index < after - first; index++) {
      const length = exports.render_wav(slice.length, index);
      if (length > 0) {
        onWav(memory.subarray(wavAt, wavAt + length), first + index);
        inUse++;
      }
    }
  }
  return inUse;
}

if (typeof module !== "undefined") {
  module.exports = { benchWalk };
}
