# trelmark_page_site(SOURCE_DIR SITE_DIR): copies the files of SOURCE_DIR into SITE_DIR with names.js, the
# page-visible names of scripts/page-names.env, so that a site's pages (the test sites, the demo) use the same
# names as the application.
function(trelmark_page_site source_dir site_dir)
  file(GLOB site_files CONFIGURE_DEPENDS RELATIVE ${source_dir} ${source_dir}/*)
  foreach(file ${site_files})
    configure_file(${source_dir}/${file} ${site_dir}/${file} COPYONLY)
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TRELMARK_PAGE_NAMES})
  file(STRINGS ${TRELMARK_PAGE_NAMES} name_lines REGEX "^[A-Z0-9_]+=")
  set(names_js "// The page-visible names, from scripts/page-names.env.\nconst NAMES = Object.freeze({\n")
  foreach(line ${name_lines})
    string(REGEX MATCH "^([A-Z0-9_]+)=(.*)$" matched "${line}")
    string(APPEND names_js "  ${CMAKE_MATCH_1}: '${CMAKE_MATCH_2}',\n")
  endforeach()
  string(APPEND names_js "});\n")
  file(CONFIGURE OUTPUT ${site_dir}/names.js CONTENT "${names_js}" @ONLY)
endfunction()
