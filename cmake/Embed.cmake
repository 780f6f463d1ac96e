# Embedding files as constants at build time (page scripts, the placeholder page, icons).
add_executable(trelmark-embed ${CMAKE_SOURCE_DIR}/cmake/embed.cpp)
target_link_libraries(trelmark-embed PRIVATE PkgConfig::BROTLI)

set(TRELMARK_PAGE_NAMES ${CMAKE_SOURCE_DIR}/scripts/page-names.env)
set(TRELMARK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${TRELMARK_GENERATED_DIR})

# trelmark_embed(TARGET SYMBOL FILE [BROTLI] [NAMES]): adds a generated source defining
# trelmark::embedded::SYMBOL (a std::string_view) to TARGET. NAMES fills @NAME@ tokens from page-names.env.
function(trelmark_embed target symbol file)
  cmake_parse_arguments(E "BROTLI;NAMES" "" "" ${ARGN})
  set(out ${TRELMARK_GENERATED_DIR}/embed_${symbol}.cpp)
  set(extra)
  set(deps trelmark-embed ${file})
  if(E_BROTLI)
    list(APPEND extra --brotli)
  endif()
  if(E_NAMES)
    list(APPEND extra --vars ${TRELMARK_PAGE_NAMES})
    list(APPEND deps ${TRELMARK_PAGE_NAMES})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND trelmark-embed ${out} ${symbol} ${file} ${extra}
    DEPENDS ${deps}
    COMMENT "Embedding ${file}" VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

add_custom_command(OUTPUT ${TRELMARK_GENERATED_DIR}/PageNames.h
  COMMAND trelmark-embed --header ${TRELMARK_GENERATED_DIR}/PageNames.h ${TRELMARK_PAGE_NAMES}
  DEPENDS trelmark-embed ${TRELMARK_PAGE_NAMES} VERBATIM)
add_custom_target(trelmark-page-names DEPENDS ${TRELMARK_GENERATED_DIR}/PageNames.h)
