# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE): for
# the Debian package, Depends as dpkg-shlibdeps finds it for the program.
#
# A cross build's libraries are those of Debian's cross packages, such as
# libc6-armhf-cross, which dpkg-shlibdeps names, sometimes as libc6:armhf.
# The target's own archive has the same libraries, from the same sources
# and at the same versions, as libc6 and libgcc-s1: those are the names the
# package must give, with no -cross package and no :arch suffix, or no
# board could install it.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

find_program(dpkg_shlibdeps dpkg-shlibdeps)
if(NOT dpkg_shlibdeps)
  message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps: apt-get install dpkg-dev")
endif()

set(work ${CPACK_PACKAGE_DIRECTORY}/_depends)
file(REMOVE_RECURSE ${work})
# dpkg-shlibdeps wants a source package's control file beside it.
file(WRITE ${work}/debian/control "")
set(search)
if(CPACK_RUDIDI_LIBRARY_DIR)
  set(search -l${CPACK_RUDIDI_LIBRARY_DIR})
endif()
execute_process(COMMAND ${dpkg_shlibdeps} -O ${search} ${CPACK_RUDIDI_PROGRAM}
  WORKING_DIRECTORY ${work}
  RESULT_VARIABLE failed OUTPUT_VARIABLE found ERROR_VARIABLE errors
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(failed OR NOT found MATCHES "^shlibs:Depends=")
  message(FATAL_ERROR "dpkg-shlibdeps ${search} ${CPACK_RUDIDI_PROGRAM} failed:\n${errors}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" depends "${found}")
string(REGEX REPLACE "-[a-z0-9]+-cross( |,|$)" "\\1" depends "${depends}")
string(REGEX REPLACE ":[a-z0-9]+( |,|$)" "\\1" depends "${depends}")

# A cross library's package states its own version, not the oldest C
# library that has every symbol the program uses: that is the highest
# GLIBC_ version among the program's dynamic symbols.
execute_process(COMMAND ${CPACK_RUDIDI_OBJDUMP} -T ${CPACK_RUDIDI_PROGRAM}
  RESULT_VARIABLE failed OUTPUT_VARIABLE symbols ERROR_VARIABLE errors)
string(REGEX MATCHALL "GLIBC_[0-9]+(\\.[0-9]+)*" versions "${symbols}")
if(failed OR NOT versions)
  message(FATAL_ERROR "${CPACK_RUDIDI_OBJDUMP} -T ${CPACK_RUDIDI_PROGRAM} names no GLIBC_ version:\n${errors}")
endif()
set(needed 0)
foreach(version IN LISTS versions)
  string(REGEX REPLACE "^GLIBC_" "" version "${version}")
  if(version VERSION_GREATER needed)
    set(needed ${version})
  endif()
endforeach()
string(REGEX REPLACE "(^|, )libc6 \\(>= [^)]*\\)" "\\1libc6 (>= ${needed})" depends "${depends}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
file(REMOVE_RECURSE ${work})
