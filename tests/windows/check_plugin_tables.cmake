# A Windows plugin binary's tables against the module's, read with objdump -p:
#  - exports: exactly the names a host looks up (EXPORTS, in table order);
#  - imports: only functions zvktech.dll imports too (the compiler's run-time
#    libraries are inside), but for the few named in EXTRA_IMPORTS
#    (dll:function), from DLLs the module imports anyway.
# Usage: cmake -DOBJDUMP=<objdump> -DMODULE=<zvktech.dll> -DPLUGIN=<file>
#              -DEXPORTS=<a,b> [-DEXTRA_IMPORTS=<dll:function,...>] -P check_plugin_tables.cmake
# (lists separated by commas, which a test's command line keeps whole)
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
include(${CMAKE_CURRENT_LIST_DIR}/pe_tables.cmake)
string(REPLACE "," ";" EXPORTS "${EXPORTS}")
string(REPLACE "," ";" EXTRA_IMPORTS "${EXTRA_IMPORTS}")

read_pe_tables(${MODULE})
set(module_functions "${pe_functions}")
set(module_libraries "${pe_libraries}")
read_pe_tables(${PLUGIN})

set(failures)
if(NOT pe_exports STREQUAL EXPORTS)
  list(APPEND failures "exports '${pe_exports}', expected '${EXPORTS}'")
endif()
if(NOT pe_functions)
  list(APPEND failures "no import table found")
endif()
foreach(import IN LISTS pe_functions)
  string(REGEX REPLACE ":.*" "" library "${import}")
  if(import IN_LIST module_functions)
    continue()
  endif()
  if(import IN_LIST EXTRA_IMPORTS AND library IN_LIST module_libraries)
    continue()
  endif()
  list(APPEND failures "imports ${import}, which zvktech.dll does not")
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${PLUGIN}:\n  ${text}")
endif()
list(LENGTH pe_functions count)
message(STATUS "exports ${pe_exports}; ${count} imports, all of them the module's or allowed")
