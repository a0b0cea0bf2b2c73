# Read by CTest after the discovered tests. The tests that use up every
# descriptor run without UBSan's vptr check (ubsan-no-descriptors.supp): a later
# "suppressions" in UBSAN_OPTIONS replaces the one test.sh gives. Everything
# else the sanitizers check still applies to them. sanitizer_logs.cmake, read
# later, keeps the override in _kestrovan_env_<test>.
set(_supp "${CMAKE_CURRENT_LIST_DIR}/ubsan-no-descriptors.supp")
# A name no binary defines is passed over.
foreach(_test TcpPortCheck.OutOfDescriptorsIsNoClosedPort SendMagicPacket.BadMacRaisesBeforeAnySocketExists
              DescriptorBudgetLab.ScanAtAnOpenFileLimitOf64FindsWhatTheDefaultFinds)
  set(_kestrovan_env_${_test} "UBSAN_OPTIONS=string_append::suppressions=${_supp}")
  set_tests_properties(${_test} PROPERTIES ENVIRONMENT_MODIFICATION "${_kestrovan_env_${_test}}")
endforeach()
