# The application's icon: one drawing (icons/trelmark.svg), rendered at build time into every file that carries it.
#
#   ${TRELMARK_ICON_DIR}/<N>x<N>.png     N in TRELMARK_ICON_SIZES: the hicolor theme's sizes, the window icons and
#                                        the status-bar icon (128) from 16 to 256; 512 and 1024 for the bundle
#   ${TRELMARK_ICON_DIR}/128x128@2x.png  the bundle's name for the 256-pixel one
#   ${TRELMARK_ICON_DIR}/icon.icns       the macOS bundle's icon; icon.ico the Windows one
#   ${TRELMARK_ICON_DIR}/32x32.rgba      the default window icon's pixels
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
add_executable(trelmark-icons ${CMAKE_SOURCE_DIR}/cmake/icons.cpp)
target_link_libraries(trelmark-icons PRIVATE PkgConfig::RSVG)

set(TRELMARK_ICON_SOURCE ${CMAKE_SOURCE_DIR}/icons/trelmark.svg)
set(TRELMARK_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
# What a Linux desktop asks for (hicolor), also given to the toolkit as the windows' icons.
set(TRELMARK_DESKTOP_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TRELMARK_ICON_SIZES ${TRELMARK_DESKTOP_ICON_SIZES} 512 1024)

# trelmark_render_icons(): the command that makes every icon file, and the target trelmark-icon-files that other
# folders depend on. Called from src/config, whose library embeds some of the files: a command that uses a generated
# file must be in the folder of the command that makes it.
function(trelmark_render_icons)
  set(dir ${TRELMARK_ICON_DIR})
  set(png_args)
  set(pngs)
  foreach(size ${TRELMARK_ICON_SIZES})
    list(APPEND png_args ${size} ${dir}/${size}x${size}.png)
    list(APPEND pngs ${dir}/${size}x${size}.png)
  endforeach()
  # Apple's entry types by pixel size (the @2x types hold the same PNG as the plain one of that size).
  set(icns_entries icp4=16 icp5=32 ic11=32 icp6=64 ic12=64 ic07=128 ic08=256 ic13=256 ic09=512 ic14=512 ic10=1024)
  set(icns_args)
  foreach(entry ${icns_entries})
    string(REGEX REPLACE "^(....)=(.*)$" "\\1=${dir}/\\2x\\2.png" path ${entry})
    list(APPEND icns_args ${path})
  endforeach()
  set(ico_args)
  foreach(size 16 24 32 48 64 128 256)
    list(APPEND ico_args ${dir}/${size}x${size}.png)
  endforeach()
  set(outputs ${pngs} ${dir}/128x128@2x.png ${dir}/icon.icns ${dir}/icon.ico ${dir}/32x32.rgba)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND trelmark-icons png ${TRELMARK_ICON_SOURCE} ${png_args}
    COMMAND ${CMAKE_COMMAND} -E copy ${dir}/256x256.png ${dir}/128x128@2x.png
    COMMAND trelmark-icons icns ${dir}/icon.icns ${icns_args}
    COMMAND trelmark-icons ico ${dir}/icon.ico ${ico_args}
    COMMAND trelmark-icons rgba ${TRELMARK_ICON_SOURCE} 32 ${dir}/32x32.rgba
    DEPENDS trelmark-icons ${TRELMARK_ICON_SOURCE}
    COMMENT "Rendering the application icon" VERBATIM)
  add_custom_target(trelmark-icon-files ALL DEPENDS ${outputs})
endfunction()
