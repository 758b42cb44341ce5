# cmake -DHELP2MAN=... -DGZIP=... -DTOOL=<built tool> -DINCLUDE=<tool>.h2m -DCOMMON=common.h2m
#       -DPAGE=<tool>.1 [-DGENERATED=<include made from the code>] [-DSOURCE_DATE_EPOCH=<seconds>]
#       -P make_page.cmake
# The page from the tool's --help and --version, then <page>.gz beside it. help2man dates the
# page from SOURCE_DATE_EPOCH when it is set, and from the clock when not.
if(SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
endif()
set(generated)
if(GENERATED)
  set(generated --include=${GENERATED})
endif()
# In a UTF-8 locale, or help2man turns the Chinese words of the pages into "?".
execute_process(
  COMMAND ${HELP2MAN} --locale=C.UTF-8 --no-info --section=1 --include=${INCLUDE} ${generated}
          --include=${COMMON}
          --output=${PAGE} ${TOOL}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${TOOL}")
endif()
# help2man knows no "Exit status:" heading and makes it a subsection of the one before.
file(READ ${PAGE} page)
string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" page "${page}")
file(WRITE ${PAGE} "${page}")
execute_process(COMMAND ${GZIP} -9n -k -f ${PAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${PAGE}")
endif()
