# zaqoem_stage_headers(<dir> <header>...): makes <dir> hold exactly the
# given headers (paths relative to src/), each as a symbolic link to its file
# under src/, and nothing else. A target whose include path has <dir> in
# place of src/ can include these headers by their usual names and no other
# header of src/.
#
# Links rather than copies: an edit to a header is seen at once, and the
# compiler's dependency files name the link, whose time stamp (followed) is
# the header's, so Ninja rebuilds what an edit touches and nothing else.
# The lists come from CONFIGURE_DEPENDS globs, so a header added or removed
# re-runs this at the next build; links left from an earlier run that are no
# longer wanted are removed.
function(zaqoem_stage_headers dir)
  set(wanted "")
  foreach(header ${ARGN})
    set(source ${PROJECT_SOURCE_DIR}/src/${header})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "src/${header} is named as a shared header but does not exist")
    endif()
    set(link ${dir}/${header})
    set(current "")
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} current)
    endif()
    if(NOT current STREQUAL source)
      get_filename_component(parent ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(REMOVE ${link})
      file(CREATE_LINK ${source} ${link} SYMBOLIC)
    endif()
    list(APPEND wanted ${header})
  endforeach()
  file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  foreach(header ${present})
    if(NOT header IN_LIST wanted)
      file(REMOVE ${dir}/${header})
    endif()
  endforeach()
endfunction()
