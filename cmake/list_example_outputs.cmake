# Says where the converted example is and which files it made.
#   cmake -DFOLDER=<example folder> -P list_example_outputs.cmake
file(GLOB outputs RELATIVE ${FOLDER} ${FOLDER}/*.wav)
list(SORT outputs)
list(JOIN outputs " " names)
message("The example's outputs are in ${FOLDER}/: ${names}")
