# The Windows program as an operator takes it: `cpack` in the build folder
# makes pol-stock-<version>-win32.zip, a folder of that name holding
# pol-stock.exe and readme.txt, whose heading names the version. The
# readme's source (docs/readme.txt) has LF line breaks, as every text in the
# repository; the copy in the zip has CR LF, as Notepad and every other
# Windows program expects. pol-stock.exe carries a version resource
# (cmake/pol-stock.rc.in): its file and product version, product name and
# description, which its properties show.

set(POL_STOCK_DESCRIPTION
  "Keeps the stock of a store of petroleum, oils and lubricants")

# The resource's numeric version, four numbers: project()'s, 0 for each it
# leaves out.
set(POL_STOCK_RC_VERSION "")
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  list(APPEND POL_STOCK_RC_VERSION ${number})
endforeach()
string(JOIN "," POL_STOCK_RC_VERSION ${POL_STOCK_RC_VERSION})
configure_file(${PROJECT_SOURCE_DIR}/cmake/pol-stock.rc.in
  ${PROJECT_BINARY_DIR}/pol-stock.rc @ONLY)
target_sources(pol-stock PRIVATE ${PROJECT_BINARY_DIR}/pol-stock.rc)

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
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${POL_STOCK_DESCRIPTION}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Only the build folder's own package; no source package.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
