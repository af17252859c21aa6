# The tests' scratch folder in the build tree, where every run of the
# converter keeps its folder, its captures and its tools' logs, and what a
# test run must leave nowhere else.
#   cmake -DACTION=sweep|check -DSCRATCH=<folder> -P scratch.cmake
#
# sweep, before the first test: removes what a killed test left, the
# scratch folder's content and the folders in TMPDIR or /tmp that it
# records as its own (the rows that run the converter as another user keep
# their folder there, where that user can enter it, and record it in the
# scratch folder as a symbolic link).
#
# check, after the last test: fails, naming them, when the scratch folder
# holds anything, or a folder in TMPDIR or /tmp that it records is still
# there, and removes them. Only what the scratch folder records is looked
# at: other work may share /tmp. (Each run's tools keep their temporary
# files in a folder of the run's own, which the harness checks and removes
# itself.)
set(temporary_folders /tmp)
if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  list(PREPEND temporary_folders $ENV{TMPDIR})
  list(REMOVE_DUPLICATES temporary_folders)
endif()

# The folders outside the scratch folder that it records as the tests' own,
# with the captures and the temporary folder that runs keep beside them:
# only those of a folder named rudidi-e2e-* in a temporary folder.
function(recorded_folders result)
  set(found)
  file(GLOB records LIST_DIRECTORIES true ${SCRATCH}/shared-*)
  foreach(record IN LISTS records)
    if(IS_SYMLINK ${record})
      file(READ_SYMLINK ${record} target)
      get_filename_component(parent ${target} DIRECTORY)
      get_filename_component(name ${target} NAME)
      if(parent IN_LIST temporary_folders AND name MATCHES "^rudidi-e2e-[A-Za-z0-9]+$")
        foreach(path IN ITEMS ${target} ${target}.stdout ${target}.stderr ${target}.tmp)
          if(EXISTS ${path})
            list(APPEND found ${path})
          endif()
        endforeach()
      endif()
    endif()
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
elseif(ACTION STREQUAL "check")
  recorded_folders(shared)
  file(GLOB scratch_left LIST_DIRECTORIES true ${SCRATCH}/*)
  if(shared)
    file(REMOVE_RECURSE ${shared})
  endif()
  file(REMOVE_RECURSE ${SCRATCH})
  set(problems)
  foreach(kind IN ITEMS scratch_left shared)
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
