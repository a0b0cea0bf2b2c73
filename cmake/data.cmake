# Copies the committed reference data into <build>/data and takes the OUI file
# from Debian's libwireshark-data package at build time.
set(KESTROVAN_DATA_DIR ${CMAKE_BINARY_DIR}/data)
set(KESTROVAN_MANUF_SOURCE /usr/share/wireshark/manuf CACHE FILEPATH "The Wireshark-format OUI file to ship")
file(GLOB KESTROVAN_DATA_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*)
set(_data_outputs)
foreach(_f IN LISTS KESTROVAN_DATA_FILES)
  get_filename_component(_n ${_f} NAME)
  add_custom_command(OUTPUT ${KESTROVAN_DATA_DIR}/${_n}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTROVAN_DATA_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_f} ${KESTROVAN_DATA_DIR}/${_n}
    DEPENDS ${_f} VERBATIM)
  list(APPEND _data_outputs ${KESTROVAN_DATA_DIR}/${_n})
endforeach()
if(EXISTS ${KESTROVAN_MANUF_SOURCE})
  add_custom_command(OUTPUT ${KESTROVAN_DATA_DIR}/manuf ${KESTROVAN_DATA_DIR}/manuf.version
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTROVAN_DATA_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESTROVAN_MANUF_SOURCE} ${KESTROVAN_DATA_DIR}/manuf
    COMMAND ${CMAKE_COMMAND} -DMANUF=${KESTROVAN_MANUF_SOURCE} -DOUT=${KESTROVAN_DATA_DIR}/manuf.version
            -P ${CMAKE_SOURCE_DIR}/cmake/manuf_version.cmake
    DEPENDS ${KESTROVAN_MANUF_SOURCE} ${CMAKE_SOURCE_DIR}/cmake/manuf_version.cmake VERBATIM)
  list(APPEND _data_outputs ${KESTROVAN_DATA_DIR}/manuf ${KESTROVAN_DATA_DIR}/manuf.version)
else()
  message(WARNING "No OUI file at ${KESTROVAN_MANUF_SOURCE}: install libwireshark-data; vendors will be blank")
endif()
add_custom_target(kestrovan_data ALL DEPENDS ${_data_outputs})
