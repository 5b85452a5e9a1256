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

# A host linked with -lzvktech starts only once the loader's cache knows the
# library. Installing into the running system as root (no DESTDIR), ldconfig
# refreshes it; a library directory the loader does not search is named
# with what makes it found.
install(CODE "
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(libdir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND uid STREQUAL \"0\")
    message(STATUS \"Running ldconfig\")
    execute_process(COMMAND ldconfig)
    execute_process(COMMAND ldconfig -p OUTPUT_VARIABLE cache)
    string(FIND \"\${cache}\" \"=> \${libdir}/libzvktech.so.0\n\" known)
    if(known EQUAL -1)
      message(NOTICE \"The loader does not search \${libdir}: add it to /etc/ld.so.conf.d/ \"
        \"and run ldconfig, or start hosts with LD_LIBRARY_PATH=\${libdir}\")
    endif()
  endif()
")
