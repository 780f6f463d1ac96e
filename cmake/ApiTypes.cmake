# The page API's type declarations: scripts/types/trelmark.d.ts.in with the page-visible names of
# scripts/page-names.env filled in, rendered at configure time into TRELMARK_API_TYPES (installed under share/).
set(TRELMARK_API_TYPES ${CMAKE_BINARY_DIR}/package/trelmark.d.ts)

function(trelmark_render_api_types template out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TRELMARK_PAGE_NAMES} ${template})
  file(STRINGS ${TRELMARK_PAGE_NAMES} lines REGEX "^[A-Z0-9_]+=")
  foreach(line ${lines})
    string(REGEX MATCH "^([A-Z0-9_]+)=(.*)$" matched "${line}")
    set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    list(APPEND known ${CMAKE_MATCH_1})
  endforeach()
  # configure_file would leave an unknown name empty; stop on it instead.
  file(READ ${template} text)
  string(REGEX MATCHALL "@[A-Z0-9_]+@" tokens "${text}")
  foreach(token ${tokens})
    string(REGEX REPLACE "@" "" name "${token}")
    if(NOT name IN_LIST known)
      message(FATAL_ERROR "${template}: unknown page name ${token}")
    endif()
  endforeach()
  configure_file(${template} ${out} @ONLY)
endfunction()

trelmark_render_api_types(${CMAKE_SOURCE_DIR}/scripts/types/trelmark.d.ts.in ${TRELMARK_API_TYPES})
