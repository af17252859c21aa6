# Makes the manual page into the zip's rudidi.html: mandoc's HTML of the
# page, in a document of its own with the project's style sheet in it, so
# that the one file reads well wherever it is copied. A page that mandoc
# warns about fails the build.
#   cmake -DMANDOC=<mandoc> -DPAGE=<rudidi.1> -DSTYLE=<rudidi.css>
#         -DOUTPUT=<rudidi.html> -P manual_html.cmake
execute_process(COMMAND ${MANDOC} -T lint -W warning ${PAGE}
  RESULT_VARIABLE linted OUTPUT_VARIABLE lint ERROR_VARIABLE lint)
if(NOT linted EQUAL 0)
  message(FATAL_ERROR "mandoc -T lint ${PAGE}:\n${lint}")
endif()
execute_process(COMMAND ${MANDOC} -T html -O fragment ${PAGE}
  RESULT_VARIABLE made OUTPUT_VARIABLE body ERROR_VARIABLE errors)
if(NOT made EQUAL 0 OR body STREQUAL "")
  message(FATAL_ERROR "mandoc -T html ${PAGE} failed (${made}):\n${errors}")
endif()
file(READ ${STYLE} style)
file(WRITE ${OUTPUT}
  "<!DOCTYPE html>\n"
  "<html lang=\"en\">\n"
  "<head>\n"
  "<meta charset=\"utf-8\">\n"
  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
  "<title>rudidi(1), the manual</title>\n"
  "<style>\n${style}</style>\n"
  "</head>\n"
  "<body>\n${body}</body>\n"
  "</html>\n")
