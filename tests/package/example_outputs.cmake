# Checks a folder in which a packaged converter has just run "rudidi KRX.DAT"
# on the bundled example: it must hold the input and exactly the four WAV
# files the output rules give for it, byte for byte.
#   cmake -DFOLDER=<folder> -DEXAMPLE=<examples/KRX.DAT> -P example_outputs.cmake
#
# The files are compared as hexadecimal text, the only way a CMake script
# reads and spells bytes.

# The little-endian bytes of a 32-bit or 16-bit value, in hex.
function(le_hex value bytes result)
  set(hex "")
  foreach(i RANGE 1 ${bytes})
    math(EXPR byte "${value} % 256")
    math(EXPR value "${value} / 256")
    math(EXPR high "${byte} / 16")
    math(EXPR low "${byte} % 16")
    string(SUBSTRING "0123456789abcdef" ${high} 1 h)
    string(SUBSTRING "0123456789abcdef" ${low} 1 l)
    string(APPEND hex "${h}${l}")
  endforeach()
  set(${result} "${hex}" PARENT_SCOPE)
endfunction()

function(text_hex text result)
  string(HEX "${text}" hex)
  set(${result} "${hex}" PARENT_SCOPE)
endfunction()

# The WAV file of a train given as runs "m:<frames>" (mark) and "s:<frames>"
# (space): the canonical header, 128 silent frames, the runs, 128 silent
# frames. A mark frame is 0x6000 on both channels, a space frame silence.
set(MARK_FRAME 00600060)
set(SPACE_FRAME 00000000)
function(expected_wav result)
  set(frames 256)
  set(body "")
  foreach(run ${ARGN})
    string(REPLACE ":" ";" run "${run}")
    list(GET run 0 level)
    list(GET run 1 count)
    if(level STREQUAL "m")
      string(REPEAT ${MARK_FRAME} ${count} run_hex)
    else()
      string(REPEAT ${SPACE_FRAME} ${count} run_hex)
    endif()
    string(APPEND body "${run_hex}")
    math(EXPR frames "${frames} + ${count}")
  endforeach()
  math(EXPR data_size "${frames} * 4")
  math(EXPR riff_size "${data_size} + 36")
  string(REPEAT ${SPACE_FRAME} 128 edge)
  text_hex("RIFF" riff)
  le_hex(${riff_size} 4 riff_size_hex)
  text_hex("WAVEfmt " wave_fmt)
  le_hex(16 4 fmt_size)         # fmt chunk size
  le_hex(1 2 pcm)               # PCM
  le_hex(2 2 channels)
  le_hex(48000 4 rate)
  le_hex(192000 4 byte_rate)    # 48000 frames of 4 bytes
  le_hex(4 2 block_align)
  le_hex(16 2 bits)
  text_hex("data" data)
  le_hex(${data_size} 4 data_size_hex)
  set(${result} "${riff}${riff_size_hex}${wave_fmt}${fmt_size}${pcm}${channels}${rate}${byte_rate}${block_align}${bits}${data}${data_size_hex}${edge}${body}${edge}" PARENT_SCOPE)
endfunction()

# The example's records, by the rules: 1 a narrowing burst of 40 down to 5
# frames; 2 not in use, so no file; 3 a mark of 200 ticks too short for a
# frame, a space of 20, a negative mark that writes nothing, a space of 10,
# then a slot above 1048576 that ends the list; 4 a full list of 1000-frame
# runs, of which 16 are written before the data pass 61440 bytes; 5 in use
# with an empty list.
expected_wav(record1 m:40 s:40 m:30 s:30 m:20 s:20 m:10 s:10 m:5 s:5 m:5)
expected_wav(record3 s:20 s:10)
set(long_runs "")
foreach(i RANGE 1 8)
  list(APPEND long_runs m:1000 s:1000)
endforeach()
expected_wav(record4 ${long_runs})
expected_wav(record5)

set(failures "")
file(GLOB found RELATIVE ${FOLDER} ${FOLDER}/*)
list(SORT found)
set(expected_names KRX.DAT KRX.DAT01.wav KRX.DAT03.wav KRX.DAT04.wav KRX.DAT05.wav)
if(NOT found STREQUAL expected_names)
  list(APPEND failures "the folder holds [${found}], not [${expected_names}]")
endif()
file(READ ${EXAMPLE} example_hex HEX)
set(expected_KRX.DAT "${example_hex}")
set(expected_KRX.DAT01.wav "${record1}")
set(expected_KRX.DAT03.wav "${record3}")
set(expected_KRX.DAT04.wav "${record4}")
set(expected_KRX.DAT05.wav "${record5}")
foreach(name ${expected_names})
  if(NOT EXISTS ${FOLDER}/${name})
    continue()
  endif()
  file(READ ${FOLDER}/${name} actual HEX)
  if(NOT actual STREQUAL expected_${name})
    string(LENGTH "${actual}" actual_length)
    string(LENGTH "${expected_${name}}" expected_length)
    math(EXPR actual_length "${actual_length} / 2")
    math(EXPR expected_length "${expected_length} / 2")
    list(APPEND failures
      "${name} differs from what the rules give (${actual_length} bytes, expected ${expected_length})")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n  " message)
  message(FATAL_ERROR "in ${FOLDER}:\n  ${message}")
endif()
