# cmake -DPAGE=<page> -P check_page.cmake: the page renders at 80 columns without a warning.
find_program(MAN man)
if(NOT MAN)
  # The test's SKIP_REGULAR_EXPRESSION matches this line.
  message("Skipped: man is not installed, ${PAGE} not checked")
  return()
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 ${MAN} --warnings -l ${PAGE}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE text
  ERROR_VARIABLE warnings)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "" OR text STREQUAL "")
  message(FATAL_ERROR "man ${PAGE}: status ${status}\n${warnings}")
endif()
