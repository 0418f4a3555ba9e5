# Installing libvexo: the library with its SONAME links, the public headers, a pkg-config
# file and a CMake package, so that consumers write find_package(vexo) and link vexo::vexo,
# or pkg-config --cflags --libs vexo.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS vexo EXPORT vexoTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(DIRECTORY include/vexo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vexo)
install(EXPORT vexoTargets NAMESPACE vexo:: DESTINATION ${cmake_dir} COMPONENT development)
configure_package_config_file(cmake/vexoConfig.cmake.in ${PROJECT_BINARY_DIR}/vexoConfig.cmake
                              INSTALL_DESTINATION ${cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vexoConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vexoConfig.cmake ${PROJECT_BINARY_DIR}/vexoConfigVersion.cmake
        DESTINATION ${cmake_dir} COMPONENT development)

configure_file(cmake/vexo.pc.in ${PROJECT_BINARY_DIR}/vexo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vexo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
