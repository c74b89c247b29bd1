# Which kit this build makes (the project's version and the source commit), for the publisher
# tool's --version and the launcher template's version block: the target qolu_kit_version writes
#   QOLU_KIT_VERSION_HEADER  a header with QOLU_KIT_VERSION and QOLU_KIT_COMMIT
#   QOLU_KIT_VERSION_TEXT    one line, "Qolu Tolvo kit VERSION, commit COMMIT"
# at every build, rewriting each only when the commit or the version changed.
set(QOLU_KIT_VERSION_HEADER ${CMAKE_BINARY_DIR}/kit/kit_version_values.h CACHE INTERNAL "")
set(QOLU_KIT_VERSION_TEXT ${CMAKE_BINARY_DIR}/kit/kit-version.txt CACHE INTERNAL "")
add_custom_target(qolu_kit_version
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
    -DHEADER=${QOLU_KIT_VERSION_HEADER} -DTEXT=${QOLU_KIT_VERSION_TEXT}
    -P ${PROJECT_SOURCE_DIR}/cmake/write_kit_version.cmake
  BYPRODUCTS ${QOLU_KIT_VERSION_HEADER} ${QOLU_KIT_VERSION_TEXT}
  COMMENT "Noting the kit version and source commit"
  VERBATIM)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/kit)
