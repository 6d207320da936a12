# Staging directories of headers for targets that may see only part of src/.
#
# Links rather than copies: an edit to a header is seen at once, and the
# compiler's dependency files name the link, whose time stamp (followed) is
# the header's, so Ninja rebuilds what an edit touches and nothing else.

# Makes `link` a symbolic link to `target`, unless it is one already.
function(zaqoem_link target link)
  set(current "")
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
  endif()
  if(NOT current STREQUAL target)
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${link})
    file(CREATE_LINK ${target} ${link} SYMBOLIC)
  endif()
endfunction()

# zaqoem_stage_headers(<dir> <header>...): makes <dir> hold exactly the given
# headers (paths relative to src/), each as a link to its file under src/,
# and nothing else. A target whose include path has <dir> in place of src/
# includes these headers by their usual names and no other header of src/.
# The lists come from CONFIGURE_DEPENDS globs, so a header added or removed
# re-runs this at the next build; links no longer wanted are removed.
function(zaqoem_stage_headers dir)
  foreach(header ${ARGN})
    set(source ${PROJECT_SOURCE_DIR}/src/${header})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "src/${header} is named as a shared header but does not exist")
    endif()
    zaqoem_link(${source} ${dir}/${header})
  endforeach()
  file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  foreach(header ${present})
    if(NOT header IN_LIST ARGN)
      file(REMOVE ${dir}/${header})
    endif()
  endforeach()
endfunction()
