# The Debian package's changelog and date, both read from CHANGELOG.md.
#
# Run by the build as `cmake -P` with
#   CHANGELOG   the path of CHANGELOG.md
#   OUTPUT      the path of the changelog to write
#   PACKAGE     the package's name
#   VERSION     the project's version, which must be the newest entry's
#   MAINTAINER  "Name <address>", who signs each entry
# it writes the changelog in Debian's format: each section
# "## X.Y.Z - YYYY-MM-DD" of CHANGELOG.md (newest first) becomes an entry
# "<package> (X.Y.Z) stable; urgency=low", its bullets "  * text" and its
# other paragraphs indented by two spaces, each wrapped to 78 columns and
# without Markdown's marks (code spans, emphasis, links), and the trailer
# with the maintainer and midnight UTC of the entry's day. On failure (no
# entry, a heading "## " that is no entry, a date that is not one or is not
# newer than the entry below, a newest entry that is not VERSION) the script
# stops with an error and OUTPUT is left as it was.
#
# Included, it only defines newest_changelog_entry() and unix_day_time(),
# by which CPack dates the package.

# An entry's heading: "## 1.1.0 - 2027-01-04", the version also in square
# brackets or after a "v", the dash also an en or em dash.
set(changelog_heading_pattern
  "^##[ \t]+\\[?v?([0-9]+(\\.[0-9]+)*)\\]?[ \t]+(-|–|—)[ \t]+([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])[ \t]*$")
set(changelog_heading_form "## X.Y.Z - YYYY-MM-DD")

# unix_day_time(<iso> <result>): the seconds from 1970-01-01 00:00 UTC to
# midnight UTC of <iso> (YYYY-MM-DD, 1970 or later) in <result>. Stops with
# an error when <iso> is no such day (2027-02-29, 2026-13-01).
function(unix_day_time iso result)
  if(NOT iso MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "'${iso}' is not a date YYYY-MM-DD")
  endif()
  math(EXPR year "1${CMAKE_MATCH_1} - 10000")
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  set(month_days 31 28 31 30 31 30 31 31 30 31 30 31)
  math(EXPR by_4 "${year} % 4")
  math(EXPR by_100 "${year} % 100")
  math(EXPR by_400 "${year} % 400")
  if((by_4 EQUAL 0 AND NOT by_100 EQUAL 0) OR by_400 EQUAL 0)
    set(leap TRUE)
  else()
    set(leap FALSE)
  endif()
  if(month LESS 1 OR month GREATER 12 OR year LESS 1970)
    message(FATAL_ERROR "'${iso}' is not a date YYYY-MM-DD from 1970 on")
  endif()
  math(EXPR index "${month} - 1")
  list(GET month_days ${index} last_day)
  if(month EQUAL 2 AND leap)
    set(last_day 29)
  endif()
  if(day LESS 1 OR day GREATER last_day)
    message(FATAL_ERROR "'${iso}' is not a date: the month has ${last_day} days")
  endif()
  # Days from the civil date, counting years from March so that the leap
  # day ends a year.
  if(month LESS 3)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
    "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${result} ${seconds} PARENT_SCOPE)
endfunction()

# changelog_lines(<path> <result>): the lines of <path> as a list, without
# CRs. Semicolons and square brackets, which a list takes as its own, stand
# as the control characters 1, 2 and 3 (changelog_text() turns them back).
function(changelog_lines path result)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "there is no changelog ${path}")
  endif()
  file(READ "${path}" text)
  string(ASCII 1 semicolon)
  string(ASCII 2 open_bracket)
  string(ASCII 3 close_bracket)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open_bracket}" text "${text}")
  string(REPLACE "]" "${close_bracket}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${result} "${lines}" PARENT_SCOPE)
endfunction()

function(changelog_text coded result)
  string(ASCII 1 semicolon)
  string(ASCII 2 open_bracket)
  string(ASCII 3 close_bracket)
  string(REPLACE "${semicolon}" ";" coded "${coded}")
  string(REPLACE "${open_bracket}" "[" coded "${coded}")
  string(REPLACE "${close_bracket}" "]" coded "${coded}")
  set(${result} "${coded}" PARENT_SCOPE)
endfunction()

# changelog_heading(<line> <number> <path> <version> <date>): for an
# entry's heading, its version and date (checked to be a day); for a line
# that is no heading "## ", both empty. Stops with an error, naming the
# line, for a heading "## " that is not an entry's.
function(changelog_heading line number path version date)
  set(${version} "" PARENT_SCOPE)
  set(${date} "" PARENT_SCOPE)
  if(NOT line MATCHES "^##[ \t]")
    return()
  endif()
  changelog_text("${line}" shown)
  string(ASCII 2 open_bracket)
  string(ASCII 3 close_bracket)
  string(REPLACE "${open_bracket}" "[" line "${line}")
  string(REPLACE "${close_bracket}" "]" line "${line}")
  if(NOT line MATCHES "${changelog_heading_pattern}")
    message(FATAL_ERROR "${path}:${number}: '${shown}' is not a release's "
      "heading '${changelog_heading_form}'")
  endif()
  set(found_version ${CMAKE_MATCH_1})
  set(found_date ${CMAKE_MATCH_4})
  # Stops here with the line's number when the date is no day.
  unix_day_time(${found_date} seconds)
  set(${version} ${found_version} PARENT_SCOPE)
  set(${date} ${found_date} PARENT_SCOPE)
endfunction()

# newest_changelog_entry(<path> <version> <date>): the version and the date
# (YYYY-MM-DD) of the first entry of the changelog at <path>. Stops with an
# error when it has none or when a heading before it is no entry's.
function(newest_changelog_entry path version date)
  changelog_lines("${path}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    changelog_heading("${line}" ${number} "${path}" found_version found_date)
    if(found_version)
      set(${version} ${found_version} PARENT_SCOPE)
      set(${date} ${found_date} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${path} has no entry '${changelog_heading_form}'")
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  return()
endif()

foreach(input IN ITEMS CHANGELOG OUTPUT PACKAGE VERSION MAINTAINER)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "debian_changelog.cmake needs -D${input}=...")
  endif()
endforeach()

# The line after each entry's heading. The distribution names the suite the
# release is made for, the stable one of the machines that install it, not
# an upload to Debian's unstable; the urgency, which only paces an archive's
# migration to testing, is the lowest.
set(debian_distribution "stable; urgency=low")
# The widest line of an entry; lintian finds lines past 80 columns too long.
set(debian_line_width 78)

# RFC 2822's date of midnight UTC on YYYY-MM-DD, as a Debian changelog's
# trailer has it ("Mon, 04 Jan 2027 00:00:00 +0000").
function(rfc2822_date iso result)
  unix_day_time(${iso} seconds)
  math(EXPR weekday "(${seconds} / 86400 + 4) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  list(GET weekdays ${weekday} weekday_name)
  string(SUBSTRING ${iso} 5 2 month)
  math(EXPR index "1${month} - 101")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET months ${index} month_name)
  string(SUBSTRING ${iso} 0 4 year)
  string(SUBSTRING ${iso} 8 2 day)
  set(${result}
    "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# plain_text(<text> <result>): <text> without Markdown's inline marks: code
# spans' backticks, emphasis by asterisks, and links [text](address), which
# become "text (address)".
function(plain_text text result)
  string(ASCII 2 open_bracket)
  string(ASCII 3 close_bracket)
  string(REPLACE "`" "" text "${text}")
  string(REGEX REPLACE
    "${open_bracket}([^${close_bracket}]*)${close_bracket}\\(([^)]*)\\)"
    "\\1 (\\2)" text "${text}")
  string(REGEX REPLACE "\\*\\*([^*]+)\\*\\*" "\\1" text "${text}")
  string(REGEX REPLACE "\\*([^* ][^*]*)\\*" "\\1" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

# wrapped(<text> <first> <rest> <result>): the words of <text> as lines of
# at most debian_line_width columns (a longer word on a line of its own),
# the first line led by <first>, the others by <rest>.
function(wrapped text first rest result)
  plain_text("${text}" text)
  string(REGEX REPLACE "[ \t]+" ";" words "${text}")
  set(out "")
  set(line "${first}")
  set(line_has_words FALSE)
  foreach(word IN LISTS words)
    if(word STREQUAL "")
      continue()
    endif()
    string(LENGTH "${line} ${word}" length)
    if(NOT line_has_words)
      string(APPEND line "${word}")
      set(line_has_words TRUE)
    elseif(length GREATER debian_line_width)
      string(APPEND out "${line}\n")
      set(line "${rest}${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  set(${result} "${out}${line}\n" PARENT_SCOPE)
endfunction()

changelog_lines("${CHANGELOG}" lines)

set(entries "")
set(heading "")
set(newest "")
set(newer_date "")
set(entry_count 0)
# The paragraph being read (a bullet, a bullet under one, or plain words),
# its leading texts and its words so far.
set(block "")
set(block_first "")
set(block_rest "")
set(body "")
# Ends the paragraph being read, if any, adding it to the body.
macro(end_block)
  if(NOT block STREQUAL "")
    wrapped("${block}" "${block_first}" "${block_rest}" lines_of_block)
    string(APPEND body "${lines_of_block}")
  endif()
  set(block "")
endmacro()
# Ends the entry being read, if any: its body without the blank lines
# around it, then the maintainer's trailer.
macro(end_entry)
  end_block()
  if(heading)
    string(REGEX REPLACE "^\n+" "" body "${body}")
    string(REGEX REPLACE "\n+$" "" body "${body}")
    string(REGEX REPLACE "\n\n\n+" "\n\n" body "${body}")
    if(body STREQUAL "")
      message(FATAL_ERROR "${CHANGELOG}: the entry ${version} says nothing")
    endif()
    string(APPEND entries
      "${heading}\n\n${body}\n\n -- ${MAINTAINER}  ${trailer_date}\n\n")
  endif()
endmacro()
# Starts a paragraph with <first> and <rest> before its lines.
macro(start_block first rest text)
  end_block()
  set(block_first "${first}")
  set(block_rest "${rest}")
  set(block "${text}")
endmacro()

set(number 0)
foreach(line IN LISTS lines)
  math(EXPR number "${number} + 1")
  changelog_heading("${line}" ${number} "${CHANGELOG}" found_version found_date)
  if(found_version)
    end_entry()
    set(version ${found_version})
    math(EXPR entry_count "${entry_count} + 1")
    if(newer_date)
      # Each entry is older than the one above it; the newest strictly.
      if(found_date STRGREATER newer_date OR
          (entry_count EQUAL 2 AND found_date STREQUAL newer_date))
        message(FATAL_ERROR "${CHANGELOG}:${number}: ${version} of "
          "${found_date} is not older than the entry above it, of ${newer_date}")
      endif()
    endif()
    set(newer_date ${found_date})
    rfc2822_date(${found_date} trailer_date)
    if(NOT newest)
      set(newest ${version})
    endif()
    set(heading "${PACKAGE} (${version}) ${debian_distribution}")
    set(body "")
  elseif(NOT heading)
    # The title and the words before the first entry.
  elseif(line MATCHES "^#+[ \t]+(.*)$")
    # A heading inside an entry ("### Fixed") stands as a line of its own.
    start_block("  " "  " "${CMAKE_MATCH_1}")
    end_block()
  elseif(line MATCHES "^[-*+][ \t]+(.*)$")
    start_block("  * " "    " "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[ \t]+[-*+][ \t]+(.*)$")
    start_block("    - " "      " "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[ \t]*$")
    end_block()
    string(APPEND body "\n")
  elseif(NOT block STREQUAL "")
    string(APPEND block " ${line}")
  else()
    start_block("  " "  " "${line}")
  endif()
endforeach()
end_entry()

if(NOT newest)
  message(FATAL_ERROR "${CHANGELOG} has no entry '${changelog_heading_form}'")
endif()
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR
    "${CHANGELOG}: the newest entry is ${newest}, but the version in "
    "CMakeLists.txt is ${VERSION}: add its entry first")
endif()
string(REGEX REPLACE "\n+$" "\n" entries "${entries}")
changelog_text("${entries}" entries)
file(WRITE "${OUTPUT}" "${entries}")
