# Removes every file the last installation from a build tree put in place,
# as its install_manifest.txt lists them, then each folder of the
# package's own (share/animj-frames, share/doc/animj-frames...,
# share/doc/python3-animj-frames, the Python package's animj_frames, and
# the folders inside them) that this has left empty, deepest first. A folder that still holds anything is kept,
# and so are the shared ones (bin, share/man/man1, ...).
#   cmake -DMANIFEST=<build>/install_manifest.txt [-DDESTDIR=...] -P uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing installed: no ${MANIFEST}.")
endif()
file(STRINGS "${MANIFEST}" installed)
set(folders "")
foreach(file IN LISTS installed)
  set(path "${DESTDIR}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
  # The folders above the file up to the nearest of the package's own
  # under share (share/animj-frames, share/doc/animj-frames...) or the
  # Python package's folder in site-packages; none for
  # a file that is in no such folder.
  get_filename_component(folder "${path}" DIRECTORY)
  set(above "")
  while(NOT folder STREQUAL "" AND NOT folder MATCHES "^(/|[A-Za-z]:/?)$")
    list(APPEND above "${folder}")
    if(folder MATCHES "/share/(doc/)?(python3-)?animj-frames[^/]*$" OR folder MATCHES "/(site|dist)-packages/animj_frames$")
      list(APPEND folders ${above})
      break()
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
# Deepest first: a folder is looked at once the folders inside it are gone.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    list(FILTER left EXCLUDE REGEX "/\\.\\.?$")
    if(NOT left)
      message(STATUS "Removing ${folder}")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endif()
endforeach()
