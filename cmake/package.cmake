# Install rules and the Debian package (CPack's DEB generator).
set(MV_PROGRAMS Morvanto MVEdit MVEvent mvdriver)

# --version prints the project's version; the package's tests compare with it.
foreach(target ${MV_PROGRAMS} package_options_test package_deb_test)
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE MORVANTO_VERSION="${PROJECT_VERSION}")
  endif()
endforeach()
