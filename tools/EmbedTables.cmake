# velmora_embed_tables(<source variable> HEADER <include path> NAMESPACE <ns>
#                      COMMENT <text> TABLES name=path ...)
# Adds the build step that compiles text tables into a C++ source of
# string_view accessors (tools/embed_tables.cmake), and sets the variable to
# that source, so that a program carries its tables and runs from any folder.
function(velmora_embed_tables source_variable)
  cmake_parse_arguments(PARSE_ARGV 1 EMBED "" "HEADER;NAMESPACE;COMMENT" "TABLES")
  set(files)
  foreach(entry IN LISTS EMBED_TABLES)
    string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
    list(APPEND files "${path}")
  endforeach()
  get_filename_component(header_name "${EMBED_HEADER}" NAME_WE)
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${header_name}.cpp")
  # Entries go to the script joined by "|", which no path here contains.
  string(REPLACE ";" "|" tables_argument "${EMBED_TABLES}")
  add_custom_command(
    OUTPUT "${source}"
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${source}" "-DTABLES=${tables_argument}"
            "-DHEADER=${EMBED_HEADER}" "-DNAMESPACE=${EMBED_NAMESPACE}"
            -P "${PROJECT_SOURCE_DIR}/tools/embed_tables.cmake"
    DEPENDS ${files} "${PROJECT_SOURCE_DIR}/tools/embed_tables.cmake"
    COMMENT "${EMBED_COMMENT}"
    VERBATIM
  )
  set(${source_variable} "${source}" PARENT_SCOPE)
endfunction()
