# Install rules for the module: the shared library, its public C header, a
# pkg-config file and a CMake package (find_package(zvktech), target
# zvktech::zvktech). Both files find the prefix relative to themselves, so
# `cmake --install --prefix DIR` and DESTDIR installs work as they are.
target_include_directories(zvktech INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
install(TARGETS zvktech EXPORT zvktechTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/zvktech.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(ZVK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZVK_PKGCONFIG_TO_PREFIX /prefix/${ZVK_PKGCONFIG_DIR} /prefix)
string(REGEX REPLACE "/$" "" ZVK_PKGCONFIG_TO_PREFIX "${ZVK_PKGCONFIG_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/zvktech.pc.in ${CMAKE_BINARY_DIR}/zvktech.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zvktech.pc DESTINATION ${ZVK_PKGCONFIG_DIR})

set(ZVK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zvktech)
install(EXPORT zvktechTargets NAMESPACE zvktech:: DESTINATION ${ZVK_CMAKE_DIR})
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zvktechConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/zvktechConfig.cmake
  ${CMAKE_BINARY_DIR}/zvktechConfigVersion.cmake DESTINATION ${ZVK_CMAKE_DIR})
