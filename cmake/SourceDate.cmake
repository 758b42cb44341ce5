# SOURCE_DATE_EPOCH: the one time stamp of what the build ships (the manual pages' date, the
# package's file times), so that a build at another time gives the same bytes. The caller's
# SOURCE_DATE_EPOCH wins; then the date of the commit checked out; then, in a tree without
# git, the date of the changelog's newest entry.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(SOURCE_DATE_EPOCH)
    endif()
  endif()
  if(NOT SOURCE_DATE_EPOCH)
    find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog)
    if(DPKG_PARSECHANGELOG)
      execute_process(
        COMMAND ${DPKG_PARSECHANGELOG} -l ${CMAKE_CURRENT_LIST_DIR}/debian-changelog -S Timestamp
        OUTPUT_VARIABLE SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
endif()
if(NOT SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(WARNING "no source date (SOURCE_DATE_EPOCH, git or dpkg-parsechangelog): "
                  "the manual pages and the package carry the time of the build")
  set(SOURCE_DATE_EPOCH)
endif()
