# The tests' scratch folder in the build tree, where every run of the
# converter keeps its folder, its captures and its tools' logs, and what a
# test run must leave nowhere else.
#   cmake -DACTION=sweep|check -DSCRATCH=<folder> -P scratch.cmake
#
# sweep, before the first test: removes what a killed test left, the
# scratch folder's content and the folders in TMPDIR or /tmp that it
# records as its own (the rows that run the converter as another user keep
# their folder there, where that user can enter it, and record it in the
# scratch folder as a symbolic link), then notes the vgdb-* files that are
# there already.
#
# check, after the last test: fails, naming them, when the scratch folder
# holds anything, or TMPDIR or /tmp hold a folder of these tests, or a
# vgdb-* file that was not there at the sweep (valgrind's debugger pipes,
# which the tests never ask for). It removes what is the tests' own, never
# another program's vgdb-* files. Only those names are looked at: other
# work may share /tmp.
set(temporary_folders /tmp)
if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  list(PREPEND temporary_folders $ENV{TMPDIR})
  list(REMOVE_DUPLICATES temporary_folders)
endif()
set(vgdb_before ${SCRATCH}.vgdb-before)

# The folders outside the scratch folder that it records as the tests' own:
# only those named rudidi-e2e-* in a temporary folder.
function(recorded_folders result)
  set(found)
  file(GLOB records LIST_DIRECTORIES true ${SCRATCH}/shared-*)
  foreach(record IN LISTS records)
    if(IS_SYMLINK ${record})
      file(READ_SYMLINK ${record} target)
      get_filename_component(parent ${target} DIRECTORY)
      get_filename_component(name ${target} NAME)
      if(parent IN_LIST temporary_folders AND name MATCHES "^rudidi-e2e-[A-Za-z0-9]+$"
          AND EXISTS ${target})
        list(APPEND found ${target})
      endif()
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

function(vgdb_files result)
  set(found)
  foreach(folder IN LISTS temporary_folders)
    file(GLOB files LIST_DIRECTORIES true ${folder}/vgdb-*)
    list(APPEND found ${files})
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

if(ACTION STREQUAL "sweep")
  recorded_folders(left)
  if(left)
    file(REMOVE_RECURSE ${left})
  endif()
  file(REMOVE_RECURSE ${SCRATCH})
  file(MAKE_DIRECTORY ${SCRATCH})
  vgdb_files(present)
  string(REPLACE ";" "\n" present "${present}")
  file(WRITE ${vgdb_before} "${present}\n")
elseif(ACTION STREQUAL "check")
  recorded_folders(shared)
  file(GLOB scratch_left LIST_DIRECTORIES true ${SCRATCH}/*)
  vgdb_files(vgdb_now)
  set(vgdb_new)
  if(EXISTS ${vgdb_before})
    file(STRINGS ${vgdb_before} vgdb_old)
  endif()
  foreach(file IN LISTS vgdb_now)
    if(NOT file IN_LIST vgdb_old)
      list(APPEND vgdb_new ${file})
    endif()
  endforeach()
  if(shared)
    file(REMOVE_RECURSE ${shared})
  endif()
  file(REMOVE_RECURSE ${SCRATCH} ${vgdb_before})
  set(problems)
  foreach(kind IN ITEMS scratch_left shared vgdb_new)
    foreach(path IN LISTS ${kind})
      string(APPEND problems "\n  ${path}")
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "the tests left behind:${problems}")
  endif()
else()
  message(FATAL_ERROR "ACTION must be sweep or check, not '${ACTION}'")
endif()
