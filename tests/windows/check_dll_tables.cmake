# Reads the DLL's export and import tables with objdump -p:
#  - exports: exactly ZVKCreateTechInstance (ordinal 1) and
#    ZVKDestroyTechInstance (ordinal 2), in that order, nothing unnamed;
#  - imports: Windows system DLLs only, so the compiler's run-time
#    libraries are linked in and nothing else has to be shipped with it.
# Usage: cmake -DOBJDUMP=<objdump> -DDLL=<zvktech.dll> -P check_dll_tables.cmake
include(${CMAKE_CURRENT_LIST_DIR}/pe_tables.cmake)
read_pe_tables(${DLL})
set(exports "${pe_export_ordinals}")
set(base "${pe_ordinal_base}")
set(imports "${pe_libraries}")

set(failures)
set(expected "1:ZVKCreateTechInstance;2:ZVKDestroyTechInstance")
if(NOT exports STREQUAL expected)
  string(REPLACE ";" ", " found "${exports}")
  string(REPLACE ";" ", " wanted "${expected}")
  list(APPEND failures "named exports are '${found}', expected '${wanted}'")
endif()
if(NOT base STREQUAL "1")
  list(APPEND failures "ordinal base is '${base}', expected 1")
endif()
if(NOT pe_address_count EQUAL 2)
  list(APPEND failures "${pe_address_count} entries in the export address table, expected 2")
endif()

if(NOT imports)
  list(APPEND failures "no import table found")
endif()
foreach(library IN LISTS imports)
  set(name "${library}")
  set(system "kernel32|msvcrt|ucrtbase|ntdll|user32|advapi32|api-ms-win-[a-z0-9-]+")
  if(NOT name MATCHES "^(${system})\\.dll$")
    list(APPEND failures "imports ${library}, which is not a Windows system DLL")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${DLL}:\n  ${text}")
endif()
message(STATUS "exports ${exports}; imports ${imports}")
