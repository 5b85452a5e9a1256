# find_package(zvktech) gives the imported target zvktech::zvktech.
include(${CMAKE_CURRENT_LIST_DIR}/zvktechTargets.cmake)
