# Flags from the environment and those of the package build.
#
# CMake takes CXXFLAGS and LDFLAGS from the environment of the first configuration (into
# CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS) but not CPPFLAGS, which packagers set too
# (dpkg-buildflags): it is kept the same way, in a cache variable of its own.
set(BUILD_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING
    "Preprocessor flags of every compilation (CPPFLAGS of the first configuration)")
separate_arguments(cppflags UNIX_COMMAND "${BUILD_CPPFLAGS}")
add_compile_options(${cppflags})

if(PACKAGE_BUILD)
  # Hardening, added to whatever the packager's flags hold; a fortify level the packager chose
  # is left alone, since a second definition with another level is a warning.
  if(NOT "${BUILD_CPPFLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
    add_compile_definitions(_FORTIFY_SOURCE=2)
  endif()
  add_compile_options(-fstack-protector-strong)
  add_link_options(LINKER:-z,relro LINKER:-z,now)

  # The same source gives the same bytes wherever it is built: no build folder in the objects,
  # and a build ID that hashes the content.
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
  add_link_options(LINKER:--build-id=sha1)
endif()
