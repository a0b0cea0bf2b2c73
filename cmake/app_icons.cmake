# The application's icons and desktop entry, staged beside the executable:
# kestrovan.ico rendered from the committed logo.svg into the interface assets
# (which stage logo.svg itself), and the desktop entry with its hicolor icon
# under share/.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

set(KESTROVAN_LOGO ${CMAKE_SOURCE_DIR}/src/kestrovan/ui/assets/logo.svg)
set(_icon_assets ${CMAKE_BINARY_DIR}/kestrovan/ui/assets)
set(_icon_work ${CMAKE_BINARY_DIR}/icon-sizes)
set(_icon_pngs)
foreach(_size 16 24 32 48 64 128 256)
  set(_png ${_icon_work}/logo-${_size}.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_icon_work}
    COMMAND ${RSVG_CONVERT} -w ${_size} -h ${_size} -o ${_png} ${KESTROVAN_LOGO}
    DEPENDS ${KESTROVAN_LOGO} VERBATIM)
  list(APPEND _icon_pngs ${_png})
endforeach()
add_custom_command(OUTPUT ${_icon_assets}/kestrovan.ico
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_icon_assets}
  COMMAND ${ICOTOOL} -c -o ${_icon_assets}/kestrovan.ico ${_icon_pngs}
  DEPENDS ${_icon_pngs} VERBATIM)

set(KESTROVAN_DESKTOP_FILE ${CMAKE_SOURCE_DIR}/packaging/linux/Kestrovan.Kestrovan.desktop)
set(_share ${CMAKE_BINARY_DIR}/share)
add_custom_command(OUTPUT ${_share}/applications/Kestrovan.Kestrovan.desktop
                          ${_share}/icons/hicolor/scalable/apps/Kestrovan.Kestrovan.svg
  COMMAND ${CMAKE_COMMAND} -E copy ${KESTROVAN_DESKTOP_FILE} ${_share}/applications/Kestrovan.Kestrovan.desktop
  COMMAND ${CMAKE_COMMAND} -E copy ${KESTROVAN_LOGO} ${_share}/icons/hicolor/scalable/apps/Kestrovan.Kestrovan.svg
  DEPENDS ${KESTROVAN_DESKTOP_FILE} ${KESTROVAN_LOGO} VERBATIM)

add_custom_target(kestrovan_icons ALL DEPENDS
  ${_icon_assets}/kestrovan.ico
  ${_share}/applications/Kestrovan.Kestrovan.desktop
  ${_share}/icons/hicolor/scalable/apps/Kestrovan.Kestrovan.svg)

install(FILES ${KESTROVAN_DESKTOP_FILE} DESTINATION share/applications)
install(FILES ${KESTROVAN_LOGO} DESTINATION share/icons/hicolor/scalable/apps RENAME Kestrovan.Kestrovan.svg)
