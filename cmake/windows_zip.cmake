# The Windows program as an operator takes it: `cpack` in the build folder
# makes pol-stock-<version>-win32.zip, a folder of that name holding
# pol-stock.exe and readme.txt, whose heading names the version. The
# readme's source (docs/readme.txt) has LF line breaks, as every text in the
# repository; the copy in the zip has CR LF, as Notepad and every other
# Windows program expects.

# Release and MinSizeRel, the default among them, link without debug
# sections.
target_link_options(pol-stock PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

# The readme's heading, "pol-stock <version>", underlined to its length.
string(LENGTH "pol-stock ${PROJECT_VERSION}" heading_length)
string(REPEAT "=" ${heading_length} README_HEADING_RULE)
configure_file(${PROJECT_SOURCE_DIR}/docs/readme.txt
  ${PROJECT_BINARY_DIR}/readme.txt @ONLY NEWLINE_STYLE CRLF)

install(TARGETS pol-stock RUNTIME DESTINATION .)
install(FILES ${PROJECT_BINARY_DIR}/readme.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME pol-stock)
set(CPACK_PACKAGE_FILE_NAME pol-stock-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Keeps the stock of a store of petroleum, oils and lubricants")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Only the build folder's own package; no source package.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
