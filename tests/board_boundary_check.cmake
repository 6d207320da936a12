# Checks the boundary between the library and its drivers:
# - every protocol header compiles with what kx-compliance sees (the public
#   headers and the protocol headers);
# - every pure module the board shares compiles with the board's include
#   path alone;
# - every other library header is out of reach of the board and of
#   kx-compliance: including it fails;
# - no board file reaches around the include path with a "../" include.
# Arguments: COMPILER, SOURCE_DIR, PROTOCOL_DIR, SHARED_DIR, and the
# include paths COMPLIANCE_INCLUDES and BOARD_INCLUDES, entries separated
# by |.
string(REPLACE "|" ";" compliance_includes "${COMPLIANCE_INCLUDES}")
string(REPLACE "|" ";" board_includes "${BOARD_INCLUDES}")
if(NOT compliance_includes OR NOT board_includes)
  message(FATAL_ERROR "no include paths given")
endif()
set(probe ${CMAKE_CURRENT_BINARY_DIR}/board_boundary_probe.cpp)
set(failures "")

# Compiles a file that includes `header` with `includes`; `ok` receives
# whether it compiled, `output` what the compiler said.
function(probe_header header includes ok output)
  file(WRITE ${probe} "#include \"${header}\"\n")
  set(flags "")
  foreach(dir ${includes})
    list(APPEND flags -I${dir})
  endforeach()
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} ${probe}
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    set(${ok} FALSE PARENT_SCOPE)
  else()
    set(${ok} TRUE PARENT_SCOPE)
  endif()
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE protocol_headers RELATIVE ${PROTOCOL_DIR} ${PROTOCOL_DIR}/*.h)
file(GLOB_RECURSE shared_headers RELATIVE ${SHARED_DIR} ${SHARED_DIR}/*.h)
if(NOT protocol_headers OR NOT shared_headers)
  message(FATAL_ERROR "no staged headers in ${PROTOCOL_DIR} or ${SHARED_DIR}")
endif()
foreach(header ${protocol_headers})
  probe_header(${header} "${compliance_includes}" ok out)
  if(NOT ok)
    string(APPEND failures "protocol header ${header} needs more than the public and protocol headers:\n${out}\n")
  endif()
endforeach()
foreach(header ${shared_headers})
  probe_header(${header} "${board_includes}" ok out)
  if(NOT ok)
    string(APPEND failures "shared module ${header} needs more than the board may see:\n${out}\n")
  endif()
endforeach()

file(GLOB_RECURSE library_headers RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h)
list(FILTER library_headers EXCLUDE REGEX "^board/")
list(REMOVE_ITEM library_headers ${protocol_headers} ${shared_headers})
list(LENGTH library_headers internal_count)
if(internal_count EQUAL 0)
  message(FATAL_ERROR "no library-internal headers found under ${SOURCE_DIR}/src")
endif()
foreach(header ${library_headers})
  foreach(side board compliance)
    probe_header(${header} "${${side}_includes}" ok out)
    if(ok)
      string(APPEND failures "${side}: can include the library's ${header}\n")
    elseif(NOT out MATCHES "${header}: No such file")
      string(APPEND failures "${side}: including ${header} failed for another reason:\n${out}\n")
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE board_files ${SOURCE_DIR}/src/board/*)
foreach(file ${board_files})
  file(STRINGS ${file} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  if(climbing)
    string(APPEND failures "${file} includes past the board's include path: ${climbing}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH protocol_headers protocol_count)
list(LENGTH shared_headers shared_count)
message(STATUS "${protocol_count} protocol headers and ${shared_count} shared modules stand alone; "
  "${internal_count} library headers are out of reach of the board and kx-compliance")
