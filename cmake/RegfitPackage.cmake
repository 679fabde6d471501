# cpack: what goes into the release packages, and how they are named.
#   Linux:   regfit-<version>-linux-x86_64.tar.gz (the install tree: shared
#            library, header, CMake and pkg-config files, the command-line
#            host, licence); the .deb packages: packaging/debian/build-debs.sh
#   Windows: regfit-<version>-win32.zip or regfit-<version>-win64.zip
# tools/release.sh builds all of them and writes SHA256SUMS (docs/release.md).

set(CPACK_PACKAGE_NAME regfit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the regfit developers")
# The Maintainer of the Debian packages, too: a name and a mail address.
set(CPACK_PACKAGE_CONTACT "the regfit developers <regfit@lists.regfit.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  # Everything a Windows developer needs, flat in one folder.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
  install(TARGETS regfit RUNTIME DESTINATION . ARCHIVE DESTINATION .)
  install(FILES
    ${PROJECT_BINARY_DIR}/regfit.lib
    ${REGFIT_PACKAGE_DEF}
    ${PROJECT_SOURCE_DIR}/include/regfit.h
    ${PROJECT_SOURCE_DIR}/LICENSE
    ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt
    DESTINATION . RENAME README.txt)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/hosts.md ${PROJECT_SOURCE_DIR}/docs/reference.md
    DESTINATION docs)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/typical_call.c DESTINATION examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/hosts/ DESTINATION examples
    PATTERN "*.expected" EXCLUDE)
  set(CPACK_GENERATOR ZIP)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${PROJECT_SOURCE_DIR}/docs/hosts.md ${PROJECT_SOURCE_DIR}/docs/reference.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The examples that hosts.md names, beside it.
  install(FILES ${PROJECT_SOURCE_DIR}/examples/typical_call.c
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/hosts/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
    PATTERN "*.expected" EXCLUDE)
  set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
  # The Debian packages come from their own build for /usr, split by
  # packaging/debian/build-debs.sh (release-deb preset).
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})

# Same sources, same package bytes: fixed time stamps and file order.
set(CPACK_REGFIT_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/RegfitPackageEpoch.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/RegfitPackageRepack.cmake)

include(CPack)
