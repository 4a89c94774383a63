# The infographic's charts page: our own files from www/charts and d3 3.5
# from the Debian package libjs-d3, copied together into the map page's
# runtime folder at build time, so the demo server serves it at
# /charts/index.html. Nothing is fetched from outside when the page runs.
set(DEMOSERVER_CHARTS_DIR "${DEMOSERVER_MAP_DIR}/charts")
find_path(D3_DIR d3.min.js PATHS /usr/share/javascript/d3 NO_DEFAULT_PATH)
if(NOT D3_DIR)
  message(FATAL_ERROR "d3 not found: run scripts/install-deps.sh (libjs-d3)")
endif()

set(charts_page_outputs)
foreach(file IN ITEMS index.html charts.js charts.css)
  add_custom_command(OUTPUT "${DEMOSERVER_CHARTS_DIR}/${file}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${CMAKE_CURRENT_SOURCE_DIR}/www/charts/${file}" "${DEMOSERVER_CHARTS_DIR}/${file}"
    DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/www/charts/${file}" VERBATIM)
  list(APPEND charts_page_outputs "${DEMOSERVER_CHARTS_DIR}/${file}")
endforeach()
add_custom_command(OUTPUT "${DEMOSERVER_CHARTS_DIR}/d3/d3.min.js"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${D3_DIR}/d3.min.js" "${DEMOSERVER_CHARTS_DIR}/d3/d3.min.js"
  DEPENDS "${D3_DIR}/d3.min.js" VERBATIM)
list(APPEND charts_page_outputs "${DEMOSERVER_CHARTS_DIR}/d3/d3.min.js")
add_custom_target(demoserver_charts_page ALL DEPENDS ${charts_page_outputs})
