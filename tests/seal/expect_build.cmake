# Builds one probe of the seal (tests/seal/CMakeLists.txt) and checks the
# outcome: with expected=builds the build must succeed; with expected=fails
# it must fail, and its output must name the header that the probe includes,
# so that a probe failing for any other reason does not count.
#
#   cmake -D build_folder=... -D target=... -D config=... -D expected=... \
#         -D header=... -P expect_build.cmake
set(build ${CMAKE_COMMAND} --build ${build_folder} --target ${target})
if(config)
  list(APPEND build --config ${config})
endif()
execute_process(COMMAND ${build}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(expected STREQUAL "builds")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR
      "${target}, which includes ${header}, does not build:\n${output}")
  endif()
  message(STATUS "${target}, which includes ${header}, builds")
elseif(expected STREQUAL "fails")
  if(status EQUAL 0)
    message(FATAL_ERROR
      "${target} builds, although ${header} is not to be seen there")
  endif()
  string(FIND "${output}" "${header}" named)
  if(named EQUAL -1)
    message(FATAL_ERROR
      "${target} fails, but not for want of ${header}:\n${output}")
  endif()
  message(STATUS "${target} does not build: ${header} is not to be seen")
else()
  message(FATAL_ERROR "expected is builds or fails, not '${expected}'")
endif()
