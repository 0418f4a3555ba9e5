# Debian packages of a product build, one per install component:
#   libvexo0      runtime      the shared library and its SONAME link
#   libvexo-dev   development  headers (with the tiltpan ioctl header), the .so link,
#                              vexo.pc and the CMake package
#   vexo-tools    tools        the command-line tools: whatever installs into COMPONENT tools
#   tiltpan-dkms  dkms         the module's sources and dkms.conf, for every architecture
#
# Packages come from product builds only: the library they carry has the camera's public
# DNS fallbacks. The architecture follows the compiler (the armhf cross build makes armhf
# packages). Dependencies are written here, not found by dpkg-shlibdeps, which cannot
# read a cross build's libraries.
#   cpack --preset product          (or product-armhf) after building that preset
include(GNUInstallDirs)

# The default is a placeholder in the reserved domain .example: a build for release names
# the real address (-DVEXO_PACKAGE_MAINTAINER=...).
set(VEXO_PACKAGE_MAINTAINER "vexo developers <vexo@vexo.example>" CACHE STRING
    "Maintainer field of the Debian packages")
# The newest glibc symbol version that the library and the tools use (pthreads moved
# into libc in 2.34).
set(VEXO_PACKAGE_LIBC "libc6 (>= 2.34)")

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(deb_arch armhf)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(deb_arch amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(deb_arch arm64)
else()
  message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexo)
set(CPACK_PACKAGE_VENDOR vexo)
set(CPACK_PACKAGE_CONTACT "${VEXO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools dkms)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# shlibs for packages built against libvexo0.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvexo${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${VEXO_PACKAGE_LIBC}")
# The loader's cache is renewed through libc's ldconfig trigger; CPack's postinst and
# postrm still call ldconfig themselves, which it then does twice, harmlessly.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/deb/libvexo0/triggers CONTENT "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/deb/libvexo0/triggers)
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "support library of the vexo network camera\n"
    "libvexo is the low-level support code of an embedded network camera: an\n"
    "event loop, an asynchronous DNS resolver, ring buffers between threads, text\n"
    "and audio conversion, network helpers and system utilities, behind a flat C\n"
    "interface.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvexo-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${version}), linux-libc-dev, libc6-dev | libc-dev")
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "support library of the vexo network camera - development files\n"
    "The C headers of libvexo (vexo/*.h), the tiltpan ioctl header\n"
    "(tiltpan/tiltpan_ioctl.h), and the files to link libvexo with pkg-config (vexo)\n"
    "or CMake (find_package(vexo), target vexo::vexo).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME vexo-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS
    "${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} (= ${version}), ${VEXO_PACKAGE_LIBC}")
string(CONCAT CPACK_COMPONENT_TOOLS_DESCRIPTION
    "command-line tools of the vexo network camera\n"
    "tiltpanctl drives the pan/tilt head through the tiltpan module's device nodes\n"
    "/dev/x-motor and /dev/y-motor; the tools of the library come beside it.")

set(CPACK_DEBIAN_DKMS_PACKAGE_NAME tiltpan-dkms)
set(CPACK_DEBIAN_DKMS_PACKAGE_SECTION kernel)
set(CPACK_DEBIAN_DKMS_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DKMS_PACKAGE_DEPENDS dkms)
string(CONCAT CPACK_COMPONENT_DKMS_DESCRIPTION
    "tiltpan stepper-motor driver of the vexo pan/tilt head - DKMS source\n"
    "The sources of the tiltpan kernel module, which drives the two stepper motors\n"
    "of the head and publishes /dev/x-motor and /dev/y-motor. DKMS builds and\n"
    "installs tiltpan.ko for every installed kernel that has its headers.")
foreach(script postinst prerm)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/deb/tiltpan-dkms.${script}.in
                 ${PROJECT_BINARY_DIR}/deb/tiltpan-dkms/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND CPACK_DEBIAN_DKMS_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/deb/tiltpan-dkms/${script})
endforeach()
set(CPACK_DEBIAN_DKMS_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian's own files of every package, in usr/share/doc/<package>/: the tree's copyright
# (machine-readable) and changelog.Debian.gz. The changelog's date, the manual pages' and
# every file time in the packages is the source's (cmake/SourceDate.cmake), so two builds
# of one commit make the same bytes.
set(deb_dir ${PROJECT_BINARY_DIR}/deb)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP source_year "%Y" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/deb/copyright.in ${deb_dir}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/deb/changelog.in ${deb_dir}/changelog @ONLY)
execute_process(COMMAND gzip -9 --no-name INPUT_FILE ${deb_dir}/changelog
                OUTPUT_FILE ${deb_dir}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
foreach(component runtime development tools dkms)
  string(TOUPPER ${component} upper)
  install(FILES ${deb_dir}/copyright ${deb_dir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
          COMPONENT ${component})
endforeach()
# CPack dates the packages' members and files by SOURCE_DATE_EPOCH.
file(CONFIGURE OUTPUT ${deb_dir}/source-date.cmake
     CONTENT "set(ENV{SOURCE_DATE_EPOCH} ${VEXO_SOURCE_DATE_EPOCH})\n")
set(CPACK_PROJECT_CONFIG_FILE ${deb_dir}/source-date.cmake)

include(CPack)
