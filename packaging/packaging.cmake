# What a user gets: the install rules and, through CPack, the packages made
# from them (a Debian package and a .tar.gz on Linux, a .zip for Windows).
# Every one carries the program, a README, the licence and the bundled
# example, so that the manual's example runs as written, and the manual:
# the Linux ones as a manual page, the zip as rudidi.html, with README.txt
# as its README.

if(WIN32)
  # Unpacked, the zip shows the program beside its README and licence, as
  # Windows users look for them, rather than a Unix tree.
  set(CMAKE_INSTALL_BINDIR . CACHE PATH "Where rudidi.exe is installed")
  set(CMAKE_INSTALL_DOCDIR . CACHE PATH "Where the README, the licence and the example go")
endif()
include(GNUInstallDirs)

set(RUDIDI_PACKAGE_MAINTAINER "the rudidi authors <rudidi@example.org>" CACHE STRING
  "The Debian package's maintainer, a name and an e-mail address")

set(RUDIDI_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)

install(TARGETS rudidi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  # The zip's readme is a plain text that Notepad opens on a double-click,
  # with Windows' line endings, written for the zip alone: it names only
  # what the zip holds, where README.md links to the repository's files.
  configure_file(packaging/windows/README.txt.in ${RUDIDI_PACKAGING_DIR}/README.txt
    @ONLY NEWLINE_STYLE CRLF)
  # The licence likewise, under a name that a double-click opens: the text
  # is the project's LICENSE, its lines ended in CR LF.
  configure_file(LICENSE ${RUDIDI_PACKAGING_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  # The one-click try beside rudidi.exe: a double-click converts the example
  # and says where its WAV files went. cmd reads a batch file in CR LF.
  configure_file("packaging/windows/Convert the example.cmd.in"
    "${RUDIDI_PACKAGING_DIR}/Convert the example.cmd" @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${RUDIDI_PACKAGING_DIR}/README.txt ${RUDIDI_PACKAGING_DIR}/LICENSE.txt
    "${RUDIDI_PACKAGING_DIR}/Convert the example.cmd"
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The README's picture and the pages it links to, where its links find
  # them. The developers' pages stay in the source tree.
  install(FILES docs/example-train.png docs/formats.md docs/messages.md docs/packages.md
    docs/web.md docs/windows.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
endif()
install(FILES examples/KRX.DAT DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Compressed with gzip -9n, as Debian's tools do: no name and no time stamp
# in the header, so the same page gives the same bytes. CMake's own gzip
# writes a time stamp. Without gzip the file is installed as it is.
find_program(RUDIDI_GZIP gzip DOC "gzip, for the manual page and the changelog")
function(rudidi_compressed_file source result)
  if(RUDIDI_GZIP)
    execute_process(COMMAND ${RUDIDI_GZIP} -9nc ${source}
      OUTPUT_FILE ${source}.gz RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip -9n of ${source} failed: ${failed}")
    endif()
    set(${result} ${source}.gz PARENT_SCOPE)
  else()
    set(${result} ${source} PARENT_SCOPE)
  endif()
endfunction()

# The manual page of the system built for, with the version filled in:
# installed as it is where man reads it on Linux, and made into HTML
# beside rudidi.exe in the Windows zip. The page source holds the text of
# both systems; a line that starts with "@linux " or "@windows " is the
# one system's alone (a lone "@windows" is an empty line of that system).
if(WIN32)
  set(RUDIDI_MAN_SYSTEM windows)
  set(RUDIDI_MAN_OTHER_SYSTEM linux)
else()
  set(RUDIDI_MAN_SYSTEM linux)
  set(RUDIDI_MAN_OTHER_SYSTEM windows)
endif()
# What each column of --list means comes from its one statement.
include(${PROJECT_SOURCE_DIR}/cmake/list_columns.cmake)
set(RUDIDI_MAN_PAGE ${RUDIDI_PACKAGING_DIR}/rudidi.1)
file(READ docs/rudidi.1.in man_page)
string(REGEX REPLACE "\n@${RUDIDI_MAN_OTHER_SYSTEM}( [^\n]*)?" "" man_page "${man_page}")
string(REGEX REPLACE "\n@${RUDIDI_MAN_SYSTEM} ?" "\n" man_page "${man_page}")
if(man_page MATCHES "\n@(linux|windows)")
  message(FATAL_ERROR "docs/rudidi.1.in: a line starts with @${CMAKE_MATCH_1} but no space")
endif()
file(CONFIGURE OUTPUT ${RUDIDI_MAN_PAGE} CONTENT "${man_page}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/rudidi.1.in)
if(WIN32)
  find_program(RUDIDI_MANDOC mandoc DOC "mandoc, for the manual as HTML in the Windows zip")
  if(RUDIDI_MANDOC)
    set(RUDIDI_MAN_HTML ${RUDIDI_PACKAGING_DIR}/rudidi.html)
    set(manual_html_script ${PROJECT_SOURCE_DIR}/packaging/windows/manual_html.cmake)
    set(manual_style ${PROJECT_SOURCE_DIR}/packaging/windows/rudidi.css)
    add_custom_command(OUTPUT ${RUDIDI_MAN_HTML}
      COMMAND ${CMAKE_COMMAND} -DMANDOC=${RUDIDI_MANDOC} -DPAGE=${RUDIDI_MAN_PAGE}
        -DSTYLE=${manual_style} -DOUTPUT=${RUDIDI_MAN_HTML} -P ${manual_html_script}
      DEPENDS ${RUDIDI_MAN_PAGE} ${manual_style} ${manual_html_script}
      COMMENT "Writing the manual as HTML for the Windows zip")
    add_custom_target(manual-html ALL DEPENDS ${RUDIDI_MAN_HTML})
    install(FILES ${RUDIDI_MAN_HTML} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  elseif(RUDIDI_PACKAGE_TESTS)
    message(FATAL_ERROR "The Windows zip's manual, rudidi.html, needs mandoc: apt-get install mandoc")
  else()
    message(WARNING "The Windows zip will have no manual (rudidi.html) without mandoc: "
      "apt-get install mandoc")
  endif()
else()
  rudidi_compressed_file(${RUDIDI_MAN_PAGE} installed_man_page)
  install(FILES ${installed_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # The Debian package's own documents: its changelog, and the licence in
  # the machine-readable copyright format, made from LICENSE so that its
  # text lives in one file. Every line of a field's text is indented by
  # one space; an empty line is written as a lone full stop.
  configure_file(packaging/debian/changelog.in ${RUDIDI_PACKAGING_DIR}/changelog @ONLY)
  rudidi_compressed_file(${RUDIDI_PACKAGING_DIR}/changelog installed_changelog)

  file(READ LICENSE licence)
  string(REGEX REPLACE "^.*\nCopyright \\(c\\) [^\n]*\n\n" "" permission "${licence}")
  string(STRIP "${permission}" permission)
  string(REPLACE "\n\n" "\n.\n" permission "${permission}")
  string(REPLACE "\n" "\n " RUDIDI_LICENCE_TEXT " ${permission}")
  configure_file(packaging/debian/copyright.in ${RUDIDI_PACKAGING_DIR}/copyright @ONLY)

  install(FILES ${installed_changelog} ${RUDIDI_PACKAGING_DIR}/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "the rudidi authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert record files of stored pulse trains into WAV files")
set(CPACK_PACKAGE_DESCRIPTION
  "rudidi reads one binary record file of stored pulse trains and writes, for
every record in use, a PCM WAV file (48000 Hz, 16-bit, two identical
channels) in which the record's train of durations becomes a square wave,
ready to be played back, looked at in an audio editor or read by anything
that reads WAV.

The same input always gives the same bytes. Every finished output is
complete: one whose writing fails, or is interrupted, is removed, or left
empty where it cannot be removed.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # Explorer's "Extract All" makes a folder named after the zip: its files
  # lie at the zip's top, so that folder is the one that holds rudidi.exe.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  # The Debian package needs dpkg-shlibdeps (dpkg-dev) and file; the
  # package presets ask for it.
  set(CPACK_GENERATOR TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
endif()
set(RUDIDI_ARCHIVE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RUDIDI_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The target's architecture: a cross build's toolchain file names it, and
# dpkg names this host's. CPack would take the host's for every build.
if(RUDIDI_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${RUDIDI_DEBIAN_ARCHITECTURE})
else()
  find_program(RUDIDI_DPKG dpkg DOC "dpkg, for the Debian architecture name")
  if(RUDIDI_DPKG AND NOT WIN32)
    execute_process(COMMAND ${RUDIDI_DPKG} --print-architecture
      OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
# Depends comes from dpkg-shlibdeps, run by packaging/debian/depends.cmake
# when cpack makes the package, with the cross libraries' folder for a
# cross build; CPack's own run knows no such folder, and would name the
# cross packages of this host. The C library's version is then taken from
# the symbol versions the program uses, read with the target's objdump.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_RUDIDI_PROGRAM ${PROJECT_BINARY_DIR}/rudidi)
set(CPACK_RUDIDI_OBJDUMP ${CMAKE_OBJDUMP})
if(RUDIDI_PACKAGE_TESTS AND NOT WIN32)
  # The package presets make a Debian package: say at once what is missing
  # rather than let cpack fail without a reason.
  find_program(RUDIDI_DPKG_SHLIBDEPS dpkg-shlibdeps DOC "dpkg-shlibdeps, for the Debian package's Depends")
  if(NOT RUDIDI_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps: apt-get install dpkg-dev")
  endif()
  if(NOT CMAKE_OBJDUMP)
    message(FATAL_ERROR "The Debian package needs objdump for the target: apt-get install binutils")
  endif()
endif()
if(CMAKE_CROSSCOMPILING AND RUDIDI_CROSS_TRIPLE)
  set(CPACK_RUDIDI_LIBRARY_DIR /usr/${RUDIDI_CROSS_TRIPLE}/lib)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/debian/depends.cmake)
set(RUDIDI_DEB_NAME
  ${CPACK_PACKAGE_NAME}_${CPACK_PACKAGE_VERSION}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git" "/build/" "\\.wav$")

include(CPack)
