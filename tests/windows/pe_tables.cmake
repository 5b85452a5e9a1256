# read_pe_tables(FILE): a Windows binary's export and import tables, read
# with objdump -p (OBJDUMP). Sets in the caller's scope:
#   pe_exports          the exported names, in table order
#   pe_export_ordinals  the same as ORDINAL:NAME
#   pe_ordinal_base     the export table's ordinal base
#   pe_address_count    the number of entries in the export address table
#   pe_libraries        the imported DLLs, in lower case
#   pe_functions        the imported functions as dll:function, the DLL in lower case
function(read_pe_tables file)
  execute_process(COMMAND ${OBJDUMP} -p ${file}
    OUTPUT_VARIABLE dump RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump -p ${file} failed: ${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${dump}")
  set(section "")
  set(library "")
  set(base "")
  set(address_count "")
  set(exports)
  set(ordinals)
  set(libraries)
  set(functions)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Ordinal Base[ \t]+([0-9]+)")
      set(base ${CMAKE_MATCH_1})
    elseif(address_count STREQUAL ""
           AND line MATCHES "^[ \t]*Export Address Table[ \t]+([0-9a-fA-F]+)$")
      # The count under "Number in:"; the addresses follow later.
      math(EXPR address_count "0x0${CMAKE_MATCH_1}" OUTPUT_FORMAT DECIMAL)
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(section names)
    elseif(section STREQUAL "names" AND line MATCHES "^[ \t]+\\[ *([0-9]+)\\] ([A-Za-z0-9_@?$]+)$")
      list(APPEND exports "${CMAKE_MATCH_2}")
      if(NOT base STREQUAL "")
        math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
        list(APPEND ordinals "${ordinal}:${CMAKE_MATCH_2}")
      endif()
    elseif(line MATCHES "^[ \t]*DLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" library)
      list(APPEND libraries "${library}")
    elseif(NOT library STREQUAL "" AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+  ([A-Za-z0-9_]+)")
      list(APPEND functions "${library}:${CMAKE_MATCH_1}")
    endif()
    if(line MATCHES "^[ \t]*$")
      set(section "")
      set(library "")
    endif()
  endforeach()
  set(pe_exports "${exports}" PARENT_SCOPE)
  set(pe_export_ordinals "${ordinals}" PARENT_SCOPE)
  set(pe_ordinal_base "${base}" PARENT_SCOPE)
  set(pe_address_count "${address_count}" PARENT_SCOPE)
  set(pe_libraries "${libraries}" PARENT_SCOPE)
  set(pe_functions "${functions}" PARENT_SCOPE)
endfunction()
