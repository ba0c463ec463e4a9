# The layering check against a small tree (layering_fixture/) that breaks
# each rule once beside includes that keep them: it must fail and print
# exactly the breaches of expected.txt.
#
#   cmake -D CHECK=cmake/check_layering.cmake -D FIXTURE=cmake/layering_fixture -P cmake/check_layering_test.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${CMAKE_COMMAND}" -D "RULES=${FIXTURE}/rules.cmake" -D "README=${FIXTURE}/README.md" -P "${CHECK}"
  RESULT_VARIABLE status
  ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that breaks its rules:\n${output}")
endif()
# The breaches come first, one a line; CMake's error report follows.
string(FIND "${output}" "CMake Error" at)
string(SUBSTRING "${output}" 0 ${at} breaches)
file(READ "${FIXTURE}/expected.txt" expected)
if(NOT breaches STREQUAL expected)
  message(FATAL_ERROR "the check reported\n${breaches}\ninstead of\n${expected}")
endif()
