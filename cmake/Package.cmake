# Installation and the Debian package.
#
# The application is installed as a bundle, the form the updater finds and replaces as a whole:
#   <prefix>/<TRELMARK_INSTALL_BUNDLE_DIR>/Trelmark.app/Contents/{Info.plist, MacOS/trelmark-app, Resources/}
# For a Linux desktop beside it: bin/trelmark-app (a link into the bundle), the desktop entry, the icons at the hicolor
# sizes and the page API's type declarations under share/. No autostart entry: launch at login writes its own.
set(TRELMARK_PRODUCT_NAME "Trelmark")
set(TRELMARK_IDENTIFIER "in.trelmark.app")
set(TRELMARK_EXECUTABLE "trelmark-app")
set(TRELMARK_INSTALL_BUNDLE_DIR "lib/trelmark" CACHE STRING
  "folder below the install prefix that holds Trelmark.app (\".\" for the macOS form, e.g. with prefix /Applications)")
set(_bundle "${TRELMARK_INSTALL_BUNDLE_DIR}/Trelmark.app")
set(_package_dir ${CMAKE_BINARY_DIR}/package)

configure_file(${CMAKE_SOURCE_DIR}/dist/macos/Info.plist.in ${_package_dir}/Info.plist @ONLY)
install(FILES ${_package_dir}/Info.plist DESTINATION ${_bundle}/Contents)
install(TARGETS trelmark-app RUNTIME DESTINATION ${_bundle}/Contents/MacOS)
install(FILES ${TRELMARK_ICON_DIR}/icon.icns DESTINATION ${_bundle}/Contents/Resources)

# bin/trelmark-app: a relative link into the bundle, so the package can be unpacked anywhere. The application
# reads its own path through the link, so updates still replace the bundle and never bin/.
file(RELATIVE_PATH _link_target /prefix/bin /prefix/${_bundle}/Contents/MacOS/${TRELMARK_EXECUTABLE})
file(CREATE_LINK ${_link_target} ${_package_dir}/${TRELMARK_EXECUTABLE} SYMBOLIC)
install(FILES ${_package_dir}/${TRELMARK_EXECUTABLE} DESTINATION bin)

configure_file(${CMAKE_SOURCE_DIR}/dist/linux/in.trelmark.app.desktop.in
  ${_package_dir}/${TRELMARK_IDENTIFIER}.desktop @ONLY)
install(FILES ${_package_dir}/${TRELMARK_IDENTIFIER}.desktop DESTINATION share/applications)

# Icons in the hicolor theme: the rendered sizes and the drawing itself (cmake/Icons.cmake).
foreach(size ${TRELMARK_DESKTOP_ICON_SIZES})
  install(FILES ${TRELMARK_ICON_DIR}/${size}x${size}.png DESTINATION share/icons/hicolor/${size}x${size}/apps
    RENAME ${TRELMARK_IDENTIFIER}.png)
endforeach()
install(FILES ${TRELMARK_ICON_SOURCE} DESTINATION share/icons/hicolor/scalable/apps RENAME ${TRELMARK_IDENTIFIER}.svg)

# The page API's type declarations for the site's developers, with the page-visible names filled in.
install(FILES ${TRELMARK_API_TYPES} DESTINATION share/trelmark-app/types)

# The Debian package (make package, or cpack in the build folder). Its executable carries the "deb" packaging
# marker, so the updater asks for the "-deb" platform entry: a release published for the macOS bundle only never
# replaces a package that dpkg manages.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelmark-app)
set(CPACK_PACKAGE_VENDOR "Trelmark")
set(CPACK_PACKAGE_CONTACT "Trelmark")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Trelmark desktop — the Trelmark platform in a native window")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The updater loads libcurl and OpenSSL by name when it first runs, so the executable does not list them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libssl3")
set(CPACK_TRELMARK_RELEASE_TOOL ${CMAKE_BINARY_DIR}/trelmark-release)
set(CPACK_TRELMARK_BUNDLE_EXECUTABLE ${_bundle}/Contents/MacOS/${TRELMARK_EXECUTABLE})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/MarkDebExecutable.cmake)
include(CPack)
