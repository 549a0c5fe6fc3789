# Read by cpack (CPACK_PROJECT_CONFIG_FILE) before it makes the Debian
# package, and before it builds what the package holds. It stops with an
# error when the build folder was not configured with the package's flags
# (-DPOL_STOCK_DEBIAN_BUILD_FLAGS=ON), or when CHANGELOG.md's newest entry
# is missing, unreadable or not the project's version. Otherwise it sets
# SOURCE_DATE_EPOCH, for cpack and all it runs, to midnight UTC of that
# entry's day, which cpack gives every file, folder and member of the
# package as its time: the same sources give the same bytes whenever they
# are packaged. CHANGELOG.md is read here, when cpack runs, so that the
# date is that of the changelog the package carries.

if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT CPACK_POL_STOCK_DEBIAN_BUILD_FLAGS)
    message(FATAL_ERROR "The Debian package is built with the flags "
      "dpkg-buildflags gives for hardening=+all: configure a build folder "
      "for it with -DPOL_STOCK_DEBIAN_BUILD_FLAGS=ON and run cpack there")
  endif()
  include(${CPACK_POL_STOCK_CHANGELOG_MODULE})
  newest_changelog_entry(${CPACK_POL_STOCK_CHANGELOG} newest_version newest_date)
  if(NOT newest_version STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "${CPACK_POL_STOCK_CHANGELOG}: the newest entry is "
      "${newest_version}, but the package's version is "
      "${CPACK_PACKAGE_VERSION}: add its entry first")
  endif()
  unix_day_time(${newest_date} source_date_epoch)
  set(ENV{SOURCE_DATE_EPOCH} ${source_date_epoch})
endif()
