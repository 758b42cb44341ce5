# cmake -DPAGE=<page> -DTEXTS=<text>;<text>... -P check_page_text.cmake: the page's source
# holds every text and no "???", help2man's stand-in for what it could not encode.
file(READ ${PAGE} page)
foreach(text IN LISTS TEXTS)
  string(FIND "${page}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PAGE} lacks: ${text}")
  endif()
endforeach()
string(FIND "${page}" "???" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "${PAGE} holds ??? where characters were lost")
endif()
