# Installing libvexo: the library with its SONAME links, the public headers, a pkg-config
# file and a CMake package, so that consumers write find_package(vexo) and link vexo::vexo,
# or pkg-config --cflags --libs vexo.
#
# Components, one Debian package each (cmake/Packages.cmake): runtime (the library),
# development (everything else here, and the tiltpan ioctl header from motor/), tools
# (tools/*/), dkms (the module's sources, from motor/).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS vexo EXPORT vexoTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(DIRECTORY include/vexo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vexo)
install(EXPORT vexoTargets NAMESPACE vexo:: DESTINATION ${cmake_dir} COMPONENT development)
configure_package_config_file(cmake/vexoConfig.cmake.in ${PROJECT_BINARY_DIR}/vexoConfig.cmake
                              INSTALL_DESTINATION ${cmake_dir})
# While the version is 0.x every minor release may change the interface.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(compatibility SameMinorVersion)
else()
  set(compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vexoConfigVersion.cmake
                                 COMPATIBILITY ${compatibility})
install(FILES ${PROJECT_BINARY_DIR}/vexoConfig.cmake ${PROJECT_BINARY_DIR}/vexoConfigVersion.cmake
        DESTINATION ${cmake_dir} COMPONENT development)

# The pkg-config file finds the prefix from its own place, however deep the library
# folder is (lib, or lib/<multiarch triplet> in Debian packages).
file(RELATIVE_PATH VEXO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/vexo.pc.in ${PROJECT_BINARY_DIR}/vexo.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vexo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# Installed programs that link the library (tiltpanctl links libc only) find it from
# their own place ($ORIGIN), however deep the library folder is, so they run from any
# prefix without LD_LIBRARY_PATH. An install into /usr (the product builds, whose Debian
# packages put the library where the system looks) carries no RUNPATH.
if(TARGET vexo_cli AND NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  file(RELATIVE_PATH VEXO_BIN_TO_LIB /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(vexo_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${VEXO_BIN_TO_LIB}")
endif()
