# Installs MVEvent's systemd units at install time, their ExecStart naming
# the installed MVEvent: the files in packaging/systemd/ name /usr/bin, where
# the package puts it, and a plain cmake --install elsewhere moves it.
#   MV_UNIT_SOURCES  packaging/systemd/mvevent@.service and .timer
#   MV_UNIT_DIR      where they go, below the install prefix
#   MV_BIN_DIR       the installed programs' directory as systemd sees it
foreach(source ${MV_UNIT_SOURCES})
  file(READ "${source}" text)
  string(REPLACE "\nExecStart=/usr/bin/" "\nExecStart=${MV_BIN_DIR}/" text "${text}")
  get_filename_component(name "${source}" NAME)
  set(target "$ENV{DESTDIR}${MV_UNIT_DIR}/${name}")
  message(STATUS "Installing: ${target}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${MV_UNIT_DIR}")
  file(WRITE "${target}" "${text}")
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
endforeach()
