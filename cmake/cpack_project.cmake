# Read by cpack before it runs the install scripts (CPACK_INSTALL_SCRIPTS):
# the build's install script strips the programs it installs.
set(CMAKE_INSTALL_DO_STRIP ON)
