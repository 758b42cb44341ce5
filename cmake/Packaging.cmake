# The Debian package of the suite: `cmake --workflow --preset package` builds it with CPack.
# It holds whatever `cmake --install` installs: the tools (tools/CMakeLists.txt), the
# copyright and changelog below, and the manual pages, which the rules that build them are
# to install as ${CMAKE_INSTALL_MANDIR}/man1/<tool>.1.gz (gzip -9n); nothing here lists them.
# scripts/check-package checks the result.

# Debian package names take no underscore.
set(PACKAGE_NAME vm-maintenance-tools)
set(PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian-copyright DESTINATION ${PACKAGE_DOC_DIR}
        RENAME copyright)

# The changelog's newest entry names the version being packaged: a new version needs an entry.
set(PACKAGE_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/debian-changelog)
file(STRINGS ${PACKAGE_CHANGELOG} changelog_head LIMIT_COUNT 1)
string(REGEX REPLACE "^[^ ]+ \\(([^)]+)\\).*" "\\1" changelog_version "${changelog_head}")
if(PROJECT_VERSION AND NOT changelog_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${PACKAGE_CHANGELOG} begins with version ${changelog_version}, "
                      "project() gives ${PROJECT_VERSION}: add an entry for it")
endif()
# Compressed without a name or time stamp, so that the same source gives the same package.
add_custom_command(OUTPUT changelog.gz
                   COMMAND gzip -9n -c ${PACKAGE_CHANGELOG} > changelog.gz
                   DEPENDS ${PACKAGE_CHANGELOG})
add_custom_target(package_changelog ALL DEPENDS changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${PACKAGE_DOC_DIR})

# The version is the one of project(); without it CPack would make one up.
if(PROJECT_VERSION)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
else()
  set(CPACK_PACKAGE_VERSION 0.0.0~unversioned)
  message(WARNING "project() gives no VERSION: the package is versioned ${CPACK_PACKAGE_VERSION}")
endif()

set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Seed 93f0c636 maintainers")
set(CPACK_PACKAGE_CONTACT
    "Seed 93f0c636 maintainers <maintainers@users.noreply.c-seed-93f0c636.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maintenance tools for a Rust virtual-machine workspace")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# notesweep loads libgit2 when it first reads the history, so dpkg-shlibdeps cannot see it:
# its package is named here, and the libraries the tools link are added to it.
if(NOTESWEEP_LIBGIT2_PACKAGE)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${NOTESWEEP_LIBGIT2_PACKAGE})
endif()
# The extended description: CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Eight command-line programs that keep a multi-crate virtual-machine
workspace written in Rust in shape, treating its sources purely as text:
notesweep reports the comment markers of the tree; isaforge, irforge and
armsketch write decoder front-ends; buildmend, gatemend, parsemend and
stubfill repair fixed sources in place.")

# Reproducible: every file time is the source's date (cpack takes SOURCE_DATE_EPOCH from its
# environment, which the project config file below sets unless the caller did), every
# directory is 755 and every ar member 100644 whatever the umask (package-modes.cmake,
# package-ar-modes.cmake), and CPack's DEB writer sorts the entries and gives them to root.
if(SOURCE_DATE_EPOCH)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackSourceDate.cmake)
  file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE}
       CONTENT "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${SOURCE_DATE_EPOCH})
endif()
")
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-ar-modes.cmake)

include(CPack)
