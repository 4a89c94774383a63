# The map page: our own files from www/map and Leaflet from the Debian
# package (the page clusters markers itself; its minified build, which the page
# parses in a third of the time and keeps a third of the text of), copied together into the runtime
# folder at build time. The demo server serves that folder as its site root
# (over www/), and the page opens from there as a file too. Nothing is
# fetched from outside when the page runs.
set(DEMOSERVER_MAP_DIR "${APP_RUNTIME_DIR}/map")
find_path(LEAFLET_DIR leaflet.min.js PATHS /usr/share/javascript/leaflet NO_DEFAULT_PATH)
if(NOT LEAFLET_DIR)
  message(FATAL_ERROR "Leaflet not found: run scripts/install-deps.sh (libjs-leaflet)")
endif()

# The page's own files; its scripts in the order index.html loads them.
set(map_page_sources index.html map.css popupplace.js page.js view.js geozones.js markers.js dots.js clusters.js
    markerlayer.js track.js notice.js map.js)
set(map_page_leaflet leaflet.min.js leaflet.css
    images/layers.png images/layers-2x.png images/marker-icon.png images/marker-icon-2x.png images/marker-shadow.png)
set(map_page_outputs)
foreach(file IN LISTS map_page_sources)
  add_custom_command(OUTPUT "${DEMOSERVER_MAP_DIR}/${file}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${CMAKE_CURRENT_SOURCE_DIR}/www/map/${file}" "${DEMOSERVER_MAP_DIR}/${file}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/www/map/${file}" VERBATIM)
  list(APPEND map_page_outputs "${DEMOSERVER_MAP_DIR}/${file}")
endforeach()
foreach(file IN LISTS map_page_leaflet)
  add_custom_command(OUTPUT "${DEMOSERVER_MAP_DIR}/leaflet/${file}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${LEAFLET_DIR}/${file}" "${DEMOSERVER_MAP_DIR}/leaflet/${file}"
    DEPENDS "${LEAFLET_DIR}/${file}" VERBATIM)
  list(APPEND map_page_outputs "${DEMOSERVER_MAP_DIR}/leaflet/${file}")
endforeach()
add_custom_target(demoserver_map_page ALL DEPENDS ${map_page_outputs})
