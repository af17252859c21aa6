# What each column of `rudidi --list` means, read from docs/list-columns.txt
# (its one statement) and made into the form each document needs:
#
#   RUDIDI_LIST_COLUMNS_ROFF  the manual's tagged paragraphs, *words* in bold
#   RUDIDI_LIST_COLUMNS_TEXT  README.txt's lines, within 72 columns, each
#                             column's name in front of its meaning
#   RUDIDI_LIST_COLUMNS_JSON  [{"name": ..., "meaning": ...}, ...], for the
#                             page, *words* left for it to show
#
# A change to the file configures the build again.
set(list_columns_file ${PROJECT_SOURCE_DIR}/docs/list-columns.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_columns_file})
file(READ ${list_columns_file} list_columns_source)
# A semicolon would split CMake's lists: it is carried as <semicolon> until the end.
string(REPLACE ";" "<semicolon>" list_columns_source "${list_columns_source}")
string(REGEX REPLACE "\n$" "" list_columns_source "${list_columns_source}")
string(REPLACE "\n" ";" list_columns_lines "${list_columns_source}")

set(list_columns_indent 11)
set(list_columns_width 72)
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

  string(REPLACE "\\" "\\e" roff "${meaning}")
  string(REGEX REPLACE "\\*([^*]+)\\*" "\\\\fB\\1\\\\fP" roff "${roff}")
  string(APPEND RUDIDI_LIST_COLUMNS_ROFF ".TP\n.I ${name}\n${roff}\n")

  string(REPLACE "*" "" plain "${carried}")
  string(REPLACE " " ";" words "${plain}")
  string(LENGTH "  ${name}" used)
  set(text "  ${name}")
  set(first TRUE)
  foreach(word IN LISTS words)
    string(REPLACE "<semicolon>" ";" word "${word}")
    string(LENGTH "${word}" length)
    math(EXPR after "${used} + 1 + ${length}")
    if(first)
      math(EXPR pad "${list_columns_indent} - ${used}")
      string(REPEAT " " ${pad} gap)
      string(APPEND text "${gap}${word}")
      set(used ${list_columns_indent})
      math(EXPR used "${used} + ${length}")
      set(first FALSE)
    elseif(after GREATER list_columns_width)
      string(REPEAT " " ${list_columns_indent} gap)
      string(APPEND text "\n${gap}${word}")
      math(EXPR used "${list_columns_indent} + ${length}")
    else()
      string(APPEND text " ${word}")
      set(used ${after})
    endif()
  endforeach()
  string(APPEND RUDIDI_LIST_COLUMNS_TEXT "${text}\n")

  string(JSON RUDIDI_LIST_COLUMNS_JSON SET "${RUDIDI_LIST_COLUMNS_JSON}" ${list_columns_count}
    "{}")
  string(JSON RUDIDI_LIST_COLUMNS_JSON SET "${RUDIDI_LIST_COLUMNS_JSON}" ${list_columns_count}
    name "\"${name}\"")
  string(REPLACE "\\" "\\\\" json "${meaning}")
  string(REPLACE "\"" "\\\"" json "${json}")
  string(JSON RUDIDI_LIST_COLUMNS_JSON SET "${RUDIDI_LIST_COLUMNS_JSON}" ${list_columns_count}
    meaning "\"${json}\"")
  math(EXPR list_columns_count "${list_columns_count} + 1")
endforeach()
string(REGEX REPLACE "\n$" "" RUDIDI_LIST_COLUMNS_ROFF "${RUDIDI_LIST_COLUMNS_ROFF}")
string(REGEX REPLACE "\n$" "" RUDIDI_LIST_COLUMNS_TEXT "${RUDIDI_LIST_COLUMNS_TEXT}")
