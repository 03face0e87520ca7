# Read by cpack after the build's install script (CPACK_INSTALL_SCRIPTS): the
# files that only the Debian package holds, not a plain cmake --install.
# file(INSTALL) puts DESTDIR in front by itself.
set(mv_root "${CMAKE_INSTALL_PREFIX}")
file(INSTALL "${CPACK_MORVANTO_BINARY_DIR}/packaging/changelog.Debian.gz"
     DESTINATION "${mv_root}/share/doc/morvanto")
file(INSTALL "${CPACK_MORVANTO_SOURCE_DIR}/packaging/lintian-overrides"
     DESTINATION "${mv_root}/share/lintian/overrides" RENAME morvanto)
