# The Linux program as an operator takes it. `cmake --install` puts the
# program in bin/ and its manual page in share/man/man1/ under
# CMAKE_INSTALL_PREFIX; `cpack -G DEB` in the build folder makes the Debian
# package pol-stock_<version>_<architecture>.deb, which holds
#   /usr/bin/pol-stock                          the program, stripped
#   /usr/share/man/man1/pol-stock.1.gz          the manual page
#   /usr/share/doc/pol-stock/copyright          docs/copyright
#   /usr/share/doc/pol-stock/changelog.gz       made from CHANGELOG.md
# The install rules come in three components: "program" for both,
# "manual" (the plain page) for `cmake --install` only and "debian" (the
# gzipped page and the two documents) for the package only.

include(GNUInstallDirs)

# Every folder the install makes is rwxr-xr-x, whatever the umask.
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
add_custom_target(pol_stock_debian_documents ALL
  DEPENDS ${debian_folder}/changelog.gz ${debian_folder}/pol-stock.1.gz)

install(TARGETS pol-stock RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT program)
install(FILES ${PROJECT_BINARY_DIR}/pol-stock.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
install(FILES ${debian_folder}/pol-stock.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright ${debian_folder}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pol-stock
  COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pol-stock)
# The program and the package's documents, in one package.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};pol-stock;program;/"
  "${PROJECT_BINARY_DIR};pol-stock;debian;/")
set(CPACK_STRIP_FILES ON)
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
