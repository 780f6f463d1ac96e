# CPack step before the Debian package is built: writes the "deb" packaging marker into the staged executable.
file(GLOB_RECURSE _executables "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/${CPACK_TRELMARK_BUNDLE_EXECUTABLE}")
list(LENGTH _executables _count)
if(NOT _count EQUAL 1)
  message(FATAL_ERROR "expected one staged ${CPACK_TRELMARK_BUNDLE_EXECUTABLE}, found: ${_executables}")
endif()
execute_process(COMMAND ${CPACK_TRELMARK_RELEASE_TOOL} mark-bundle-type ${_executables} deb
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "could not mark ${_executables} as a Debian package's executable")
endif()
