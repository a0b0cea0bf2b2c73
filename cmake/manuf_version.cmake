# Writes manuf.version: the libwireshark-data package version and the file's date.
execute_process(COMMAND dpkg-query -W -f=${Version} libwireshark-data
  OUTPUT_VARIABLE _ver OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0 OR _ver STREQUAL "")
  set(_ver "unknown")
endif()
file(TIMESTAMP ${MANUF} _date "%Y-%m-%d" UTC)
file(WRITE ${OUT} "wireshark-data ${_ver} ${_date}\n")
