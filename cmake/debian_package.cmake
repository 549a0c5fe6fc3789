# The Linux program as an operator takes it. `cmake --install` puts the
# program in bin/ and its manual page in share/man/man1/ under
# CMAKE_INSTALL_PREFIX; `cpack -G DEB` in a build folder configured with
# -DPOL_STOCK_DEBIAN_BUILD_FLAGS=ON (cmake/debian_build_flags.cmake) makes
# the Debian package pol-stock_<version>_<architecture>.deb, which holds
#   /usr/bin/pol-stock                          the program, stripped
#   /usr/share/man/man1/pol-stock.1.gz          the manual page
#   /usr/share/doc/pol-stock/copyright          docs/copyright
#   /usr/share/doc/pol-stock/changelog.gz       made from CHANGELOG.md
#   /usr/share/lintian/overrides/pol-stock      lintian's tags it answers
# The install rules come in three components: "program" and "manual" (the
# plain page) for `cmake --install`, "debian" (the stripped program, the
# gzipped page and the documents) for the package. The same sources give
# the same package, byte for byte: every time in it is midnight UTC of the
# newest entry of CHANGELOG.md (cmake/debian_cpack_config.cmake), its
# files' owners are root, its documents are gzipped without a name or a
# time, and the program is built with the source folder's path mapped away.

include(GNUInstallDirs)

# The permissions of every folder the install makes, rwxr-xr-x, less what
# the umask takes away (the package's folders are given them in full,
# below).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)

set(POL_STOCK_MAINTAINER
  "pol-stock maintainers <maintainers@users.noreply.c-seed-76e25503.example>"
  CACHE STRING "Name and address of the Debian package's maintainer")

# The manual page with the version in its footer.
configure_file(${PROJECT_SOURCE_DIR}/docs/pol-stock.1
  ${PROJECT_BINARY_DIR}/pol-stock.1 @ONLY)

# The package's documents, compressed as Debian has them: at the highest
# level and without a name or a time in the header (gzip -9n), so that
# the same sources give the same bytes.
find_program(POL_STOCK_GZIP gzip REQUIRED)
set(debian_folder ${PROJECT_BINARY_DIR}/debian)
add_custom_command(
  OUTPUT ${debian_folder}/changelog
  COMMAND ${CMAKE_COMMAND}
    -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
    -DOUTPUT=${debian_folder}/changelog
    -DPACKAGE=pol-stock
    -DVERSION=${PROJECT_VERSION}
    -DMAINTAINER=${POL_STOCK_MAINTAINER}
    -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  COMMENT "Writing the Debian changelog from CHANGELOG.md"
  VERBATIM)
add_custom_command(
  OUTPUT ${debian_folder}/changelog.gz
  COMMAND ${POL_STOCK_GZIP} -9nkf ${debian_folder}/changelog
  DEPENDS ${debian_folder}/changelog
  VERBATIM)
add_custom_command(
  OUTPUT ${debian_folder}/pol-stock.1.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/pol-stock.1
    ${debian_folder}/pol-stock.1
  COMMAND ${POL_STOCK_GZIP} -9nf ${debian_folder}/pol-stock.1
  DEPENDS ${PROJECT_BINARY_DIR}/pol-stock.1
  VERBATIM)
# The program as Debian's dh_strip strips it: no symbols but those that
# relocations need, and without the .comment and .note sections.
add_custom_command(
  OUTPUT ${debian_folder}/pol-stock
  COMMAND ${CMAKE_COMMAND} -E make_directory ${debian_folder}
  COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
    --strip-unneeded -o ${debian_folder}/pol-stock $<TARGET_FILE:pol-stock>
  DEPENDS pol-stock
  COMMENT "Stripping the Debian package's program"
  VERBATIM)
add_custom_target(pol_stock_debian_files ALL
  DEPENDS ${debian_folder}/pol-stock ${debian_folder}/changelog.gz
    ${debian_folder}/pol-stock.1.gz)

install(TARGETS pol-stock RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT program)
install(FILES ${PROJECT_BINARY_DIR}/pol-stock.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)

# The package's folders, under the prefix.
set(debian_program_folder ${CMAKE_INSTALL_BINDIR})
set(debian_manual_folder ${CMAKE_INSTALL_MANDIR}/man1)
set(debian_document_folder ${CMAKE_INSTALL_DATAROOTDIR}/doc/pol-stock)
set(debian_lintian_folder ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides)
install(PROGRAMS ${debian_folder}/pol-stock
  DESTINATION ${debian_program_folder} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${debian_folder}/pol-stock.1.gz
  DESTINATION ${debian_manual_folder} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright ${debian_folder}/changelog.gz
  DESTINATION ${debian_document_folder} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/pol-stock.lintian-overrides
  DESTINATION ${debian_lintian_folder} RENAME pol-stock
  COMPONENT debian EXCLUDE_FROM_ALL)
# The folders are made with the umask taken from the permissions above; a
# umask of 077 would leave the package's folders to root alone. So, once
# the files are in place, each of those folders and each above it up to the
# prefix gets those permissions.
install(CODE "set(debian_folders [[${debian_program_folder};\
${debian_manual_folder};${debian_document_folder};${debian_lintian_folder}]])"
  COMPONENT debian EXCLUDE_FROM_ALL)
install(CODE [[
  set(prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  foreach(folder IN LISTS debian_folders)
    while(NOT folder STREQUAL "")
      file(CHMOD "${prefix}/${folder}"
        DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
      cmake_path(GET folder PARENT_PATH folder)
    endwhile()
  endforeach()
  file(CHMOD "${prefix}"
    DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
]] COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pol-stock)
# The stripped program and the package's documents, in one package.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};pol-stock;debian;/")
set(CPACK_STRIP_FILES OFF)
# Read by cpack before it makes the package: refuses a build without the
# package's flags and dates the package by CHANGELOG.md.
set(CPACK_PROJECT_CONFIG_FILE
  ${PROJECT_SOURCE_DIR}/cmake/debian_cpack_config.cmake)
set(CPACK_POL_STOCK_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set(CPACK_POL_STOCK_CHANGELOG_MODULE
  ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake)
set(CPACK_POL_STOCK_DEBIAN_BUILD_FLAGS ${POL_STOCK_DEBIAN_BUILD_FLAGS})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "keep the stock of a store of petroleum, oils and lubricants")
set(CPACK_PACKAGE_DESCRIPTION
  "pol-stock keeps the stock of a store of petroleum, oils and lubricants\n\
on the console. Through a numbered menu an operator adds a fuel or a\n\
lubricant, lists the store, changes an entry's name and price, deletes an\n\
entry, and adds or subtracts volume. The records live in one plain text\n\
file, data.txt, in the current folder; several copies of the program may\n\
work in one folder at once.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${POL_STOCK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages, as dpkg-shlibdeps finds them for the program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Only the build folder's own package; no source package.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
