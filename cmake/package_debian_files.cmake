# Read by cpack after the build's install script (CPACK_INSTALL_SCRIPTS): the
# files that only the Debian package holds, not a plain cmake --install.
# file(INSTALL) puts DESTDIR in front by itself.
set(mv_root "${CMAKE_INSTALL_PREFIX}")
file(INSTALL "${CPACK_MORVANTO_BINARY_DIR}/packaging/changelog.Debian.gz"
     DESTINATION "${mv_root}/share/doc/morvanto")
file(INSTALL "${CPACK_MORVANTO_SOURCE_DIR}/packaging/lintian-overrides"
     DESTINATION "${mv_root}/share/lintian/overrides" RENAME morvanto)
# The build's install script stripped the programs of their symbols;
# .comment (the compiler's version strings) goes too, as Debian's own
# packages have it.
foreach(program Morvanto MVEdit MVEvent mvdriver)
  set(file "$ENV{DESTDIR}${mv_root}/bin/${program}")
  execute_process(COMMAND "${CPACK_MORVANTO_STRIP}" --remove-section=.comment "${file}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_MORVANTO_STRIP} failed on ${file}: ${status}")
  endif()
endforeach()
