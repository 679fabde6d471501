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

# The .pc file finds its prefix relative to itself, so the package stays
# valid wherever `cmake --install --prefix` puts it.
file(RELATIVE_PATH REGFIT_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/regfit.pc.in ${PROJECT_BINARY_DIR}/regfit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/regfit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
