# The world outline document, bundled into the view library (read as ":/map/world_outline.json").
qt_add_resources(tarnwick_ui tw_map_outline
  PREFIX "/map"
  BASE ${PROJECT_SOURCE_DIR}/assets/map
  FILES ${PROJECT_SOURCE_DIR}/assets/map/world_outline.json)
