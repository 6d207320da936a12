# The functions the public headers declare: every name declared with KX_API
# in include/zaqoem/*.h. Used by the exports check and by the fault sweep's
# table check, so both read the headers by one rule.
function(kx_declared_functions out headers_dir)
  file(GLOB headers ${headers_dir}/zaqoem/*.h)
  set(declared "")
  foreach(header ${headers})
    file(READ ${header} text)
    string(REGEX REPLACE "#[ \t]*define[^\n]*" "" text "${text}")
    string(REGEX REPLACE "\n[ \t]*" " " text "${text}")
    string(REGEX MATCHALL "KX_API[^;(]*[ *]([a-z_0-9]+)[ ]*\\(" decls "${text}")
    foreach(decl ${decls})
      string(REGEX REPLACE ".*[ *]([a-z_0-9]+)[ ]*\\($" "\\1" name "${decl}")
      list(APPEND declared ${name})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES declared)
  set(${out} ${declared} PARENT_SCOPE)
endfunction()
