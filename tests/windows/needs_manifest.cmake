# The converter built without its application manifest, run on a path that
# the ANSI code page cannot hold: it must fail to open the input. This shows
# that the manifest, not Wine or the runtime, lets the end-to-end case with
# such a path through.
#   cmake -DLOADER=<wine loader> -DCONVERTER=<exe without manifest>
#         -DINPUT=<record file> -DFOLDER=<scratch folder> -P needs_manifest.cmake
set(path "Запись/δεδομένα-録音.DAT")
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER}/Запись)
file(COPY_FILE ${INPUT} ${FOLDER}/${path})
# Captured in files and read as hex: execute_process and a plain file(READ)
# would both turn the CR LF into LF.
execute_process(COMMAND ${LOADER} ${CONVERTER} ${path}
  WORKING_DIRECTORY ${FOLDER} TIMEOUT 60
  RESULT_VARIABLE status OUTPUT_FILE ${FOLDER}.stdout ERROR_FILE ${FOLDER}.stderr)
file(READ ${FOLDER}.stdout out HEX)
file(READ ${FOLDER}.stderr err HEX)
file(GLOB outputs ${FOLDER}/Запись/*.wav)
file(REMOVE_RECURSE ${FOLDER} ${FOLDER}.stdout ${FOLDER}.stderr)

# In the Western code page every one of those letters becomes "?", which no
# file name may hold: the runtime's fopen fails with EINVAL.
string(HEX "fopen error 22\r\n" expected_out)
if(NOT status EQUAL 1 OR NOT out STREQUAL expected_out OR NOT err STREQUAL "" OR outputs)
  message(FATAL_ERROR "without the manifest, expected status 1, \"fopen error 22\" and no "
    "outputs; got status ${status}, out ${out}, err ${err} (hex), outputs ${outputs}")
endif()
