# cmake --install: header, shared library, CMake package and pkg-config file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS regfit EXPORT regfitTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES include/regfit.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(REGFIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/regfit)
install(EXPORT regfitTargets NAMESPACE regfit:: DESTINATION ${REGFIT_CMAKE_DIR})
configure_package_config_file(cmake/regfitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/regfitConfig.cmake INSTALL_DESTINATION ${REGFIT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/regfitConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/regfitConfig.cmake
              ${PROJECT_BINARY_DIR}/regfitConfigVersion.cmake
        DESTINATION ${REGFIT_CMAKE_DIR})

# The .pc file finds its prefix relative to itself, so the archive stays
# valid wherever it is unpacked.  A system package (the .deb) states the
# prefix instead: pkg-config's sysroot for cross builds is put in front of
# the paths, and in front of ${pcfiledir} it would be put twice.
option(REGFIT_PC_RELOCATABLE "regfit.pc finds its prefix relative to itself" ON)
if(REGFIT_PC_RELOCATABLE)
  file(RELATIVE_PATH REGFIT_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  set(REGFIT_PC_PREFIX "\${pcfiledir}/${REGFIT_PC_PREFIX}")
else()
  set(REGFIT_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
endif()
configure_file(cmake/regfit.pc.in ${PROJECT_BINARY_DIR}/regfit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/regfit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
