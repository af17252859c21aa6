# What each column of `rudidi --list` means, read from docs/list-columns.txt
# (its one statement) and made into the form each document needs:
#
#   RUDIDI_LIST_COLUMNS_ROFF  the manual's tagged paragraphs, *words* in bold
#   RUDIDI_LIST_COLUMNS_TEXT  README.txt's lines, each column's name in
#                             front of its meaning
#   RUDIDI_LIST_COLUMNS_JSON  [{"name": ..., "meaning": ...}, ...], for the
#                             page, *words* left for it to show
#
# Both texts keep within 72 columns. A change to the file configures the
# build again.
set(list_columns_file ${PROJECT_SOURCE_DIR}/docs/list-columns.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_columns_file})
set(list_columns_width 72)

# `words` (a list) as lines of at most list_columns_width columns, the
# first after `first` (padded to `indent` columns), the others indented by
# `indent`; a line that would start with a full stop is kept from being a
# roff request by `guard`. Sets `out` to the lines, one newline apart.
function(list_columns_wrap words first indent guard out)
  string(LENGTH "${first}" used)
  if(used LESS indent)
    math(EXPR pad "${indent} - ${used}")
    string(REPEAT " " ${pad} gap)
    string(APPEND first "${gap}")
    set(used ${indent})
  endif()
  string(REPEAT " " ${indent} margin)
  set(text "${first}")
  set(line_start TRUE)
  foreach(word IN LISTS words)
    string(REPLACE "<semicolon>" ";" word "${word}")
    string(LENGTH "${word}" length)
    math(EXPR after "${used} + 1 + ${length}")
    if(line_start)
      math(EXPR used "${used} + ${length}")
    elseif(after GREATER list_columns_width)
      string(APPEND text "\n${margin}")
      math(EXPR used "${indent} + ${length}")
      set(line_start TRUE)
    else()
      string(APPEND text " ")
      set(used ${after})
    endif()
    if(line_start AND word MATCHES "^[.']")
      string(APPEND text "${guard}")
    endif()
    string(APPEND text "${word}")
    set(line_start FALSE)
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${list_columns_file} list_columns_source)
# A semicolon would split CMake's lists: it is carried as <semicolon>
# until the end.
string(REPLACE ";" "<semicolon>" list_columns_source "${list_columns_source}")
string(REGEX REPLACE "\n$" "" list_columns_source "${list_columns_source}")
string(REPLACE "\n" ";" list_columns_lines "${list_columns_source}")

set(RUDIDI_LIST_COLUMNS_ROFF "")
set(RUDIDI_LIST_COLUMNS_TEXT "")
set(RUDIDI_LIST_COLUMNS_JSON "[]")
set(list_columns_count 0)
foreach(line IN LISTS list_columns_lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  endif()
  if(NOT line MATCHES "^([a-z]+): (.+)$")
    message(FATAL_ERROR "docs/list-columns.txt: not \"name: meaning\": ${line}")
  endif()
  set(name ${CMAKE_MATCH_1})
  set(carried "${CMAKE_MATCH_2}")
  string(REPLACE "<semicolon>" ";" meaning "${carried}")

  string(REPLACE "\\" "\\e" roff "${carried}")
  string(REGEX REPLACE "\\*([^*]+)\\*" "\\\\fB\\1\\\\fP" roff "${roff}")
  string(REPLACE " " ";" words "${roff}")
  list_columns_wrap("${words}" "" 0 "\\&" roff)
  string(APPEND RUDIDI_LIST_COLUMNS_ROFF ".TP\n.I ${name}\n${roff}\n")

  string(REPLACE "*" "" plain "${carried}")
  string(REPLACE " " ";" words "${plain}")
  list_columns_wrap("${words}" "  ${name}" 11 "" text)
  string(APPEND RUDIDI_LIST_COLUMNS_TEXT "${text}\n")

  string(REPLACE "\\" "\\\\" json "${meaning}")
  string(REPLACE "\"" "\\\"" json "${json}")
  string(JSON RUDIDI_LIST_COLUMNS_JSON SET "${RUDIDI_LIST_COLUMNS_JSON}" ${list_columns_count}
    "{\"name\": \"${name}\", \"meaning\": \"${json}\"}")
  math(EXPR list_columns_count "${list_columns_count} + 1")
endforeach()
string(REGEX REPLACE "\n$" "" RUDIDI_LIST_COLUMNS_ROFF "${RUDIDI_LIST_COLUMNS_ROFF}")
string(REGEX REPLACE "\n$" "" RUDIDI_LIST_COLUMNS_TEXT "${RUDIDI_LIST_COLUMNS_TEXT}")
