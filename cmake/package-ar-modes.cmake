# Run by cpack on the finished .deb (CPACK_POST_BUILD_SCRIPTS). CPack writes each member's
# mode into the ar header from the scratch file it packed, so it follows the builder's umask;
# dpkg-deb writes 100644 whatever the umask, and so does this, in place.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${deb}" total)
  set(at 8)  # past "!<arch>\n"
  while(at LESS total)
    # A 60-byte header: name 16, date 12, owner 6, group 6, mode 8, size 10, magic 2.
    file(READ "${deb}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    math(EXPR mode_at "${at} + 40")
    execute_process(COMMAND printf "100644  "
                    COMMAND dd of=${deb} bs=1 seek=${mode_at} conv=notrunc status=none
                    RESULTS_VARIABLE statuses)
    string(REPLACE ";" "" status "${statuses}")
    if(NOT status STREQUAL "00")
      message(FATAL_ERROR "cannot set the ar member modes of ${deb}")
    endif()
    # Members are padded to an even length.
    math(EXPR at "${at} + 60 + ${size} + (${size} % 2)")
  endwhile()
endforeach()
