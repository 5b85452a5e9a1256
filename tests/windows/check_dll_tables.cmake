# Reads the DLL's export and import tables with objdump -p:
#  - exports: exactly ZVKCreateTechInstance (ordinal 1) and
#    ZVKDestroyTechInstance (ordinal 2), in that order, nothing unnamed;
#  - imports: Windows system DLLs only, so the compiler's run-time
#    libraries are linked in and nothing else has to be shipped with it.
# Usage: cmake -DOBJDUMP=<objdump> -DDLL=<zvktech.dll> -P check_dll_tables.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL}
  OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p ${DLL} failed: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${dump}")

set(section "")
set(base "")
set(addressCount "")
set(exports)
set(imports)
foreach(line IN LISTS lines)
  if(line MATCHES "^Ordinal Base[ \t]+([0-9]+)")
    set(base ${CMAKE_MATCH_1})
  elseif(addressCount STREQUAL ""
         AND line MATCHES "^[ \t]*Export Address Table[ \t]+([0-9a-fA-F]+)$")
    # The count under "Number in:"; the addresses follow later.
    set(addressCount ${CMAKE_MATCH_1})
  elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(section names)
  elseif(section STREQUAL "names" AND line MATCHES "^[ \t]+\\[ *([0-9]+)\\] ([A-Za-z0-9_@?$]+)$")
    math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
    list(APPEND exports "${ordinal}:${CMAKE_MATCH_2}")
  elseif(line MATCHES "^[ \t]*$")
    set(section "")
  endif()
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()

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
math(EXPR addresses "0x0${addressCount}" OUTPUT_FORMAT DECIMAL)
if(NOT addresses EQUAL 2)
  list(APPEND failures "${addresses} entries in the export address table, expected 2")
endif()

if(NOT imports)
  list(APPEND failures "no import table found")
endif()
foreach(library IN LISTS imports)
  string(TOLOWER "${library}" name)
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
