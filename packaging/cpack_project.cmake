# Read by cpack for each kind of package it makes. A .deb's Description
# begins with its summary line; CPack puts CPACK_PACKAGE_DESCRIPTION_SUMMARY
# before each component's description unless that summary is its default,
# so that every package would have the converter's. Each component's
# description (packaging.cmake) begins with its own summary instead.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
endif()
