# Fails unless the dynamic symbol table of LIBRARY defines exactly the two
# exports. Run as: cmake -DNM=<nm> -DLIBRARY=<path> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
if(NOT names STREQUAL "ZVKCreateTechInstance;ZVKDestroyTechInstance")
  message(FATAL_ERROR "unexpected dynamic symbols in ${LIBRARY}:\n${listing}")
endif()
message(STATUS "exports: ${names}")
