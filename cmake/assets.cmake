# The interface assets, staged into <build>/kestrovan/ui/assets beside the
# executable: the committed assets folder (style-sheet template, images), the
# fonts from Debian's font packages and the compiled translation catalogues.
set(KESTROVAN_ASSETS_DIR ${CMAKE_BINARY_DIR}/kestrovan/ui/assets)
set(KESTROVAN_ASSETS_SOURCE ${CMAKE_SOURCE_DIR}/src/kestrovan/ui/assets)
set(_asset_outputs)
# Older builds linked the program as <build>/kestrovan, where the folder goes now.
if(EXISTS ${CMAKE_BINARY_DIR}/kestrovan AND NOT IS_DIRECTORY ${CMAKE_BINARY_DIR}/kestrovan)
  file(REMOVE ${CMAKE_BINARY_DIR}/kestrovan)
endif()

# Committed assets, keeping their relative paths; catalogues are compiled below.
file(GLOB_RECURSE _asset_files CONFIGURE_DEPENDS RELATIVE ${KESTROVAN_ASSETS_SOURCE} ${KESTROVAN_ASSETS_SOURCE}/*)
list(FILTER _asset_files EXCLUDE REGEX "\\.ts$")
foreach(_rel IN LISTS _asset_files)
  get_filename_component(_dir ${KESTROVAN_ASSETS_DIR}/${_rel} DIRECTORY)
  add_custom_command(OUTPUT ${KESTROVAN_ASSETS_DIR}/${_rel}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KESTROVAN_ASSETS_SOURCE}/${_rel} ${KESTROVAN_ASSETS_DIR}/${_rel}
    DEPENDS ${KESTROVAN_ASSETS_SOURCE}/${_rel} VERBATIM)
  list(APPEND _asset_outputs ${KESTROVAN_ASSETS_DIR}/${_rel})
endforeach()

# Fonts: exactly the five static weights of each family. Each package's folder
# is found once, installed (dpkg -L) or unpacked by scripts/install-deps.sh,
# and kept as a cache variable while it still holds the files.
set(KESTROVAN_UNPACKED_PACKAGES /var/cache/kestrovan/packages)
function(kestrovan_package_file_dir var package probe doc)
  if(${var} AND NOT EXISTS ${${var}}/${probe})
    unset(${var} CACHE)
  endif()
  if(NOT ${var})
    execute_process(COMMAND dpkg -L ${package} OUTPUT_VARIABLE _list RESULT_VARIABLE _rc ERROR_QUIET)
    string(REPLACE "\n" ";" _list "${_list}")
    set(_found "")
    foreach(_line IN LISTS _list)
      if(_line MATCHES "/${probe}$")
        get_filename_component(_found ${_line} DIRECTORY)
        break()
      endif()
    endforeach()
    if(NOT _found)
      file(GLOB_RECURSE _unpacked ${KESTROVAN_UNPACKED_PACKAGES}/${package}/*/${probe})
      if(_unpacked)
        list(GET _unpacked 0 _first)
        get_filename_component(_found ${_first} DIRECTORY)
      endif()
    endif()
    if(_found)
      set(${var} ${_found} CACHE PATH "${doc}" FORCE)
    else()
      message(WARNING "${package}: no ${probe} found (install it with scripts/install-deps.sh)")
    endif()
  endif()
endfunction()

# The package's copyright file, installed or unpacked.
function(kestrovan_package_copyright var package)
  set(${var} /usr/share/doc/${package}/copyright PARENT_SCOPE)
  if(NOT EXISTS /usr/share/doc/${package}/copyright
     AND EXISTS ${KESTROVAN_UNPACKED_PACKAGES}/${package}/usr/share/doc/${package}/copyright)
    set(${var} ${KESTROVAN_UNPACKED_PACKAGES}/${package}/usr/share/doc/${package}/copyright PARENT_SCOPE)
  endif()
endfunction()

# family file prefix, extension, package, weights taken from it, cache variable
set(_font_sources
  "Inter|otf|fonts-inter|Regular,Medium,SemiBold,Bold,ExtraBold|KESTROVAN_FONTS_INTER_DIR"
  "JetBrainsMono|ttf|fonts-jetbrains-mono|Regular,Medium,SemiBold,Bold,ExtraBold|KESTROVAN_FONTS_JETBRAINS_MONO_DIR"
  "NotoSansArabic|ttf|fonts-noto-core|Regular,Bold|KESTROVAN_FONTS_NOTO_CORE_DIR"
  "NotoSansArabic|ttf|fonts-noto-extra|Medium,SemiBold,ExtraBold|KESTROVAN_FONTS_NOTO_EXTRA_DIR")
set(_fonts_dir ${KESTROVAN_ASSETS_DIR}/fonts)
foreach(_entry IN LISTS _font_sources)
  string(REPLACE "|" ";" _parts "${_entry}")
  list(GET _parts 0 _prefix)
  list(GET _parts 1 _ext)
  list(GET _parts 2 _package)
  list(GET _parts 3 _weights)
  string(REPLACE "," ";" _weights "${_weights}")
  list(GET _parts 4 _var)
  list(GET _weights 0 _probe_weight)
  kestrovan_package_file_dir(${_var} ${_package} "${_prefix}-${_probe_weight}.${_ext}"
    "Folder of the ${_package} font files")
  set(_files)
  foreach(_w IN LISTS _weights)
    list(APPEND _files ${${_var}}/${_prefix}-${_w}.${_ext})
  endforeach()
  foreach(_f IN LISTS _files)
    get_filename_component(_n ${_f} NAME)
    if(NOT ${_var} OR NOT EXISTS ${_f})
      message(WARNING "Font file ${_n} of ${_package} is missing; it is not staged")
      continue()
    endif()
    add_custom_command(OUTPUT ${_fonts_dir}/${_n}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_fonts_dir}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_f} ${_fonts_dir}/${_n}
      DEPENDS ${_f} VERBATIM)
    list(APPEND _asset_outputs ${_fonts_dir}/${_n})
  endforeach()
  kestrovan_package_copyright(_copyright ${_package})
  if(EXISTS ${_copyright})
    add_custom_command(OUTPUT ${_fonts_dir}/${_package}.copyright
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_fonts_dir}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${_copyright} ${_fonts_dir}/${_package}.copyright
      DEPENDS ${_copyright} VERBATIM)
    list(APPEND _asset_outputs ${_fonts_dir}/${_package}.copyright)
  else()
    message(WARNING "${_copyright} is missing; the ${_package} fonts are staged without it")
  endif()
endforeach()

add_custom_target(kestrovan_assets ALL DEPENDS ${_asset_outputs})

# Translation catalogues: compiled into <assets>/i18n; update_translations
# refreshes the committed .ts files from the marked texts of every source.
set(KESTROVAN_TS_DIR ${KESTROVAN_ASSETS_SOURCE}/i18n)
set(KESTROVAN_TS_FILES)
foreach(_lang en es fr ar)
  list(APPEND KESTROVAN_TS_FILES ${KESTROVAN_TS_DIR}/kestrovan_${_lang}.ts)
endforeach()
set_source_files_properties(${KESTROVAN_TS_FILES} PROPERTIES OUTPUT_LOCATION ${KESTROVAN_ASSETS_DIR}/i18n)
qt_add_lrelease(kestrovan_assets TS_FILES ${KESTROVAN_TS_FILES} OPTIONS -silent)

file(GLOB_RECURSE KESTROVAN_TRANSLATABLE_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/src/kestrovan/*.cpp ${CMAKE_SOURCE_DIR}/src/kestrovan/*.h)
# No source locations in the catalogues: parallel edits would otherwise clash on line numbers.
set(KESTROVAN_LUPDATE_OPTIONS -locations none -no-obsolete -silent)
qt_add_lupdate(kestrovan TS_FILES ${KESTROVAN_TS_DIR}/kestrovan_es.ts ${KESTROVAN_TS_DIR}/kestrovan_fr.ts
                                  ${KESTROVAN_TS_DIR}/kestrovan_ar.ts
  SOURCES ${KESTROVAN_TRANSLATABLE_SOURCES} INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/src
  OPTIONS ${KESTROVAN_LUPDATE_OPTIONS})
qt_add_lupdate(kestrovan_en TS_FILES ${KESTROVAN_TS_DIR}/kestrovan_en.ts
  SOURCES ${KESTROVAN_TRANSLATABLE_SOURCES} INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}/src
  OPTIONS ${KESTROVAN_LUPDATE_OPTIONS} -pluralonly)
