# A tool that a build lacks stops configure with the Debian package that
# brings it, rather than CMake's own words for a program it did not find.
# Included before project(), and by the toolchain files, which project()
# reads before it looks for a compiler.
include_guard(GLOBAL)

# Stops configure unless `program` (a name, a list of names or a full path)
# is found: "WHAT needs PROGRAM: apt-get install PACKAGES".
function(rudidi_require_program program packages what)
  find_program(rudidi_found_program NAMES ${program} NO_CACHE)
  if(NOT rudidi_found_program)
    list(GET program 0 named)
    message(FATAL_ERROR "${what} needs ${named}: apt-get install ${packages}")
  endif()
endfunction()

# What a native build without a toolchain file compiles with: the compiler
# a preset names (clang++ for the fuzz target), or the system's c++, and
# make for the Makefile generator.
function(rudidi_require_native_tools)
  if(CMAKE_TOOLCHAIN_FILE)
    return()
  endif()
  if(CMAKE_CXX_COMPILER)
    get_filename_component(compiler "${CMAKE_CXX_COMPILER}" NAME)
    string(REGEX REPLACE "^clang\\+\\+" "clang" package "${compiler}")
    rudidi_require_program(${CMAKE_CXX_COMPILER} ${package} "This build")
  elseif(NOT DEFINED ENV{CXX})
    rudidi_require_program("c++;g++" g++ "The build")
  endif()
  if(CMAKE_GENERATOR STREQUAL "Unix Makefiles" AND NOT CMAKE_MAKE_PROGRAM)
    rudidi_require_program("gmake;make" make "The build")
  endif()
endfunction()
