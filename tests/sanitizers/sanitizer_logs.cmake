# Read by CTest after every test is defined. With KESTROVAN_SANITIZER_LOGS set
# to a folder, each test's sanitizer reports go to files there named by the
# test: <kind>.<test>.<program>.<pid> with log_exe_name=1, "~" for each "/" of
# the name (scripts/sanitizer_reports.py reads them back). A later log_path
# in ASAN_OPTIONS and UBSAN_OPTIONS replaces the one the run gives; UBSan's
# holds AddressSanitizer's reports too, both being one runtime.
set(_dir "$ENV{KESTROVAN_SANITIZER_LOGS}")
if(_dir STREQUAL "")
  return()
endif()
set(_tests ${KESTROVAN_PLAIN_TESTS})
foreach(_list IN LISTS KESTROVAN_TEST_LISTS)
  list(APPEND _tests ${${_list}})
endforeach()
foreach(_test IN LISTS _tests)
  string(REPLACE "/" "~" _key "${_test}")
  string(REGEX REPLACE "[^A-Za-z0-9_.~-]" "_" _key "${_key}")
  # What another script set first (descriptor_tests.cmake), given again: CTest
  # 3.25 appends to the property, a later one may replace it.
  set(_env ${_kestrovan_env_${_test}})
  list(APPEND _env "ASAN_OPTIONS=string_append::log_path=${_dir}/asan.${_key}"
                   "UBSAN_OPTIONS=string_append::log_path=${_dir}/ubsan.${_key}")
  set_tests_properties(${_test} PROPERTIES ENVIRONMENT_MODIFICATION "${_env}")
endforeach()
