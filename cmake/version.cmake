# The project's one version number is the top entry of debian/changelog
# (`dch -v X.Y.Z` bumps it): the library's file name, the pkg-config and
# CMake files, every tool's --version, the Python package, the plugins'
# metadata, the Debian packages and the Windows installer all take it from
# here, through ZVK_VERSION and the generated zvk_version.h.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog ZVK_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ZVK_CHANGELOG_TOP MATCHES "^zvktech \\(([0-9]+)\\.([0-9]+)\\.([0-9]+)\\)")
  message(FATAL_ERROR "debian/changelog does not start with 'zvktech (X.Y.Z)': ${ZVK_CHANGELOG_TOP}")
endif()
set(ZVK_VERSION ${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3})
