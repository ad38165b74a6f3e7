# Read by cpack for each package it makes: a .deb only from a build in Debian's layout, since a
# build made for a directory of the door's own (/opt/kestrune) would spread that layout under
# /usr.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_KESTRUNE_OWN_DIRECTORY)
  message(FATAL_ERROR "This build directory installs into a directory of the door's own "
    "(/opt/kestrune); make the .deb in a build directory of its own, configured without "
    "CMAKE_INSTALL_PREFIX")
endif()
