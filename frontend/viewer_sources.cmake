# Sources of the result viewer and its drawing code.
list(APPEND FRONTEND_SOURCES
  dose_plot.cpp
  dose_regions.cpp
  form1.cpp
  form1_analysis.cpp
  uncertainty_map.cpp
  viewer_files.cpp
  viewer_load.cpp
  viewer_surface.cpp
)
# The version named in the exported arrays' description.
set_source_files_properties(form1_analysis.cpp PROPERTIES COMPILE_DEFINITIONS "VELMORA_VERSION=\"${PROJECT_VERSION}\"")
