# Writes the Debian package's changelog from CHANGELOG.md, run by the build
# as `cmake -P` with
#   CHANGELOG   the path of CHANGELOG.md
#   OUTPUT      the path of the changelog to write
#   PACKAGE     the package's name
#   VERSION     the project's version, which must be the newest entry's
#   MAINTAINER  "Name <address>", who signs each entry
# Each section "## X.Y.Z - YYYY-MM-DD" of CHANGELOG.md becomes one entry in
# the order of the file (newest first): a bullet "- text" becomes "  * text",
# its indented lines stay under it, any other line is indented by two
# spaces. On success OUTPUT holds the entries; on failure (no entry, the
# newest entry is not VERSION, a date that is not one) the script stops
# with an error and OUTPUT is left as it was.

foreach(input IN ITEMS CHANGELOG OUTPUT PACKAGE VERSION MAINTAINER)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "debian_changelog.cmake needs -D${input}=...")
  endif()
endforeach()

# RFC 2822's date of midnight UTC on YYYY-MM-DD, as a Debian changelog's
# trailer gives it; the day of the week by Sakamoto's method.
function(rfc2822_date iso result)
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "CHANGELOG.md: '${iso}' is not a date YYYY-MM-DD")
  endif()
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
    message(FATAL_ERROR "CHANGELOG.md: '${iso}' is not a date YYYY-MM-DD")
  endif()
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday
    "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  list(GET weekdays ${weekday} weekday_name)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET months ${index} month_name)
  set(${result}
    "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

file(READ "${CHANGELOG}" text)
# The lines as a list. Semicolons and square brackets, which a list takes
# as its own, stand aside as control characters until the entries are
# written.
string(ASCII 1 semicolon)
string(ASCII 2 open_bracket)
string(ASCII 3 close_bracket)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "[" "${open_bracket}" text "${text}")
string(REPLACE "]" "${close_bracket}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(entries "")
set(body "")
set(heading "")
set(newest "")
# Ends the entry being read, if any: its body without the blank lines
# around it, then the maintainer's trailer.
macro(end_entry)
  if(heading)
    string(REGEX REPLACE "^\n+" "" body "${body}")
    string(REGEX REPLACE "\n+$" "" body "${body}")
    string(REGEX REPLACE "\n\n\n+" "\n\n" body "${body}")
    string(APPEND entries "${heading}\n\n${body}\n\n -- ${MAINTAINER}  ${date}\n\n")
  endif()
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) - ([^ ]+)$")
    end_entry()
    set(version ${CMAKE_MATCH_1})
    rfc2822_date(${CMAKE_MATCH_2} date)
    if(NOT newest)
      set(newest ${version})
    endif()
    set(heading "${PACKAGE} (${version}) unstable; urgency=medium")
    set(body "")
  elseif(NOT heading)
    # The title and the words before the first entry.
  elseif(line MATCHES "^- (.*)$")
    string(APPEND body "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^ +(.*)$")
    string(APPEND body "    ${CMAKE_MATCH_1}\n")
  elseif(line STREQUAL "")
    string(APPEND body "\n")
  else()
    string(APPEND body "  ${line}\n")
  endif()
endforeach()
end_entry()

if(NOT newest)
  message(FATAL_ERROR "${CHANGELOG} has no entry '## X.Y.Z - YYYY-MM-DD'")
endif()
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR
    "${CHANGELOG}: the newest entry is ${newest}, but the version in "
    "CMakeLists.txt is ${VERSION}: add its entry first")
endif()
string(REGEX REPLACE "\n+$" "\n" entries "${entries}")
string(REPLACE "${semicolon}" ";" entries "${entries}")
string(REPLACE "${open_bracket}" "[" entries "${entries}")
string(REPLACE "${close_bracket}" "]" entries "${entries}")
file(WRITE "${OUTPUT}" "${entries}")
