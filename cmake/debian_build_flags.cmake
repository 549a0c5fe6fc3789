# The flags the Debian package is built with: with
# -DPOL_STOCK_DEBIAN_BUILD_FLAGS=ON every target of the build is compiled
# and linked with the flags dpkg-buildflags gives for
# DEB_BUILD_MAINT_OPTIONS=hardening=+all (the stack protector, fortified
# calls, read-only relocations bound at start), asked at configure time in
# the source folder, so that its path maps to "." in the debug sections. The
# build type's own flags stay. `cpack -G DEB` makes the package only from
# such a build (cmake/debian_package.cmake). Off, the build's flags are the
# developer's alone.

option(POL_STOCK_DEBIAN_BUILD_FLAGS
  "Build with the flags dpkg-buildflags gives for hardening=+all, as the Debian package is built"
  OFF)

if(POL_STOCK_DEBIAN_BUILD_FLAGS)
  find_program(POL_STOCK_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  # debian_flags(<kind> <result>): the flags of <kind> (CPPFLAGS, CXXFLAGS,
  # LDFLAGS) as a list; stops with an error when dpkg-buildflags fails.
  function(debian_flags kind result)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
        ${POL_STOCK_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags
      ERROR_VARIABLE errors
      RESULT_VARIABLE status
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed: ${errors}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(${result} ${flags} PARENT_SCOPE)
  endfunction()
  debian_flags(CPPFLAGS debian_cppflags)
  debian_flags(CXXFLAGS debian_cxxflags)
  debian_flags(CFLAGS debian_cflags)
  debian_flags(LDFLAGS debian_ldflags)
  message(STATUS "The Debian package's flags: ${debian_cppflags} "
    "${debian_cxxflags}; linked with ${debian_ldflags}")
  add_compile_options(${debian_cppflags}
    "$<$<COMPILE_LANGUAGE:CXX>:${debian_cxxflags}>"
    "$<$<COMPILE_LANGUAGE:C>:${debian_cflags}>")
  add_link_options(${debian_ldflags})
endif()
