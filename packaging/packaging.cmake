# Everything installed beside the program, and the packages made from the
# installation (make package: a .deb and a .tar.gz).
#
# The version is the project's; the manual pages carry it in their footers
# and the companion scripts in their --version (the Versions test holds
# them equal), and the packages and the changelog take it from here.

set(ANIMJ_MAINTAINER "the animj-frames developers <animj-frames@users.noreply.github.com>")
set(animj_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/animj-frames)

install(PROGRAMS tools/animj-frames-video tools/animj-frames-batch DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md NEWS.md DESTINATION ${animj_docdir})
install(FILES LICENSE DESTINATION ${animj_docdir} RENAME copyright)

# The manual pages and the changelog are installed gzipped with -9n (no
# name, no time stamp, so every build gives the same bytes), as Debian wants
# them; where there is no gzip, the pages are installed as they are.
configure_file(packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
find_program(ANIMJ_GZIP gzip)
set(animj_pages docs/animj-frames.1 docs/animj-frames-video.1 docs/animj-frames-batch.1)
if(ANIMJ_GZIP)
  set(animj_gzipped)
  foreach(source ${animj_pages} ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
    get_filename_component(name ${source} NAME)
    get_filename_component(source ${source} ABSOLUTE)
    set(gzipped ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name}.gz)
    add_custom_command(OUTPUT ${gzipped}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name}
      COMMAND ${ANIMJ_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND animj_gzipped ${gzipped})
  endforeach()
  add_custom_target(animj_gzipped_docs ALL DEPENDS ${animj_gzipped})
  foreach(page ${animj_pages})
    get_filename_component(name ${page} NAME)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gzipped/changelog.gz DESTINATION ${animj_docdir})
else()
  install(FILES ${animj_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME animj-frames)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the animj-frames developers")
set(CPACK_PACKAGE_CONTACT "${ANIMJ_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert Amiga ANIM-J movies into 24-bit BMP frames")
set(CPACK_PACKAGE_DESCRIPTION
"animj-frames reads an Amiga IFF ANIM movie whose frame changes are ANIM-J
deltas and writes every frame, in the order the movie plays, as an
uncompressed 24-bit BMP file, with a listing of the play sequence and the
duration of each frame. Indexed colour, Extra Halfbright and HAM pictures
are supported.

animj-frames-video makes a lossless Matroska film, an H.264 MP4, a
looping GIF or an animated PNG of a movie or of a finished conversion,
with ffmpeg; animj-frames-batch converts every movie in a folder tree.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ANIMJ_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# animj-frames-video runs ffmpeg; the converter needs nothing of it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
