# Install rules and the Debian package (CPack's DEB generator).
#
# Programs go to bin/ with morvanto-demo (the demo board tried in one
# command), one manual page each to share/man/man1 (gzipped, as Debian wants
# them; man reads them so everywhere), MVEvent's systemd service and timer to
# lib/systemd/system, and the docs, the copyright file and the demo board to
# share/doc/morvanto/. The demo board's Morvanto.Cfg is written at install
# time from the one in demo/board/, with line 9 naming the installed protocol
# driver, and the service names the installed MVEvent the same way. The
# package adds the Debian changelog and a lintian override.
include(GNUInstallDirs)

set(MV_PROGRAMS Morvanto MVEdit MVEvent mvdriver)
set(MV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvanto)

# --version prints the project's version; the package's tests compare with it.
foreach(target ${MV_PROGRAMS} package_options_test package_deb_test)
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE MORVANTO_VERSION="${PROJECT_VERSION}")
  endif()
endforeach()

install(TARGETS ${MV_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A script: it finds the door, the driver and the board beside itself.
install(PROGRAMS packaging/morvanto-demo DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, with the version filled in; gzip -n keeps no name or time
# stamp, so the package is the same whenever it is built.
set(man_pages)
foreach(program ${MV_PROGRAMS} morvanto-demo)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
  configure_file(docs/man/${program}.1.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND gzip -9 -n -c ${page} > ${page}.gz
    DEPENDS ${page} VERBATIM)
  list(APPEND man_pages ${page}.gz)
endforeach()
set(packed_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${packed_changelog}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian > ${packed_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian VERBATIM)
add_custom_target(mv_packed_docs ALL DEPENDS ${man_pages} ${packed_changelog})

install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md docs/host-notes.md packaging/copyright DESTINATION ${MV_DOC_DIR})
install(DIRECTORY demo/board/ DESTINATION ${MV_DOC_DIR}/demo-board
        PATTERN Morvanto.Cfg EXCLUDE)
install(CODE "
  set(MV_DEMO_CONFIG_SOURCE \"${PROJECT_SOURCE_DIR}/demo/board/Morvanto.Cfg\")
  set(MV_DEMO_CONFIG_TARGET \"\${CMAKE_INSTALL_PREFIX}/${MV_DOC_DIR}/demo-board/Morvanto.Cfg\")
  set(MV_DEMO_DRIVER \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/mvdriver\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/demo_config.cmake\")
")
# systemd looks for units in lib/systemd/system below /usr and /usr/local
# alike (not in a multiarch libdir).
install(CODE "
  set(MV_UNIT_SOURCES \"${PROJECT_SOURCE_DIR}/packaging/systemd/mvevent@.service\"
                      \"${PROJECT_SOURCE_DIR}/packaging/systemd/mvevent@.timer\")
  set(MV_UNIT_DIR \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  set(MV_BIN_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/systemd_units.cmake\")
")

# The Debian package: scripts/package.sh runs cpack on its release tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvanto)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Morvanto developers")
set(MORVANTO_MAINTAINER "The Morvanto developers <morvanto@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${MORVANTO_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file exchange door for bulletin boards")
# One line per paragraph line; CPack indents them and puts the summary first.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Morvanto lets the callers of a bulletin board send files to one another.
The door (Morvanto) runs for one caller on a serial line, or for the
sysop at the local console: the caller uploads a file with a description
for other callers and downloads what waits for him by X-, Y- or ZModem.

The package also holds the sysop's record editor for the two data files
(MVEdit), the maintenance event that expires and deletes files nobody
took (MVEvent), with a systemd timer that runs it daily for a board, and
the protocol driver that runs lrzsz on the caller's line (mvdriver), with
a small demo board that morvanto-demo tries in one command.")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_DEPENDS lrzsz)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Staged with DESTDIR, so that CMAKE_INSTALL_PREFIX is the real prefix while
# the package is staged, and the demo board names /usr/bin/mvdriver.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
# cpack runs the build's install script rather than building the
# "preinstall" target first: packaging an already-built tree then takes
# seconds and never rebuilds anything (scripts/package.sh builds the programs
# and the packed pages before). The project config file gives that script the
# package's prefix and strips the programs.
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALL_SCRIPTS ${PROJECT_BINARY_DIR}/cmake_install.cmake
    ${PROJECT_SOURCE_DIR}/cmake/package_debian_files.cmake)
set(CPACK_MORVANTO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_MORVANTO_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_MORVANTO_STRIP ${CMAKE_STRIP})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
