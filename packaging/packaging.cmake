# What is installed, and the packages made from the installation: two .deb
# packages and a .tar.gz (make package), or the Windows .zip (make
# package-windows). The film maker, which alone needs FFmpeg's libraries,
# is an installation component of its own, `video`, and so a .deb of its
# own: a user who wants the converter installs no FFmpeg library.
#
# The version is the project's; the manual pages carry it in their footers
# and the companion scripts in their --version (the Versions test holds
# them equal), and the packages and the changelog take it from here.

set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME main)
set(ANIMJ_MAINTAINER "the animj-frames developers <animj-frames@users.noreply.github.com>")
set(animj_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/animj-frames)

# An installation copies only what the build made; a product missing from
# the build tree (a build of the program alone, say) stops it with a
# message before the first file is copied, never half-way through.
function(animj_install_needs)
  install(CODE "foreach(product IN ITEMS ${ARGN})
  if(NOT EXISTS \"\${product}\")
    message(FATAL_ERROR \"\${product} has not been built: build first (make, or cmake --build ${CMAKE_BINARY_DIR})\")
  endif()
endforeach()")
endfunction()

# The web page as one file (web/build.mjs, make web), which opens by
# double-click with no server. Its build needs Emscripten, node and npm,
# which a machine that builds the program may lack: the Makefile builds it
# before an installation or a package wherever they are installed, and an
# installation without it goes on, saying so.
set(ANIMJ_WEB_PAGE ${PROJECT_SOURCE_DIR}/build/web/animj-frames-${PROJECT_VERSION}.html CACHE FILEPATH
    "the single-file web page that ships with the programs")
# Without the page its folder is not made either, so that no empty folder
# is installed or packaged.
function(animj_install_page destination)
  install(CODE "if(EXISTS \"${ANIMJ_WEB_PAGE}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE FILES \"${ANIMJ_WEB_PAGE}\")
else()
  message(STATUS \"Not installing the web page: ${ANIMJ_WEB_PAGE} has not been built (its build needs emscripten, node and npm)\")
endif()")
endfunction()

if(WIN32)
  # The Windows download: a .zip of the four .exe files (the converter,
  # the probe, the folder converter and the salvage, stripped), the web
  # page, a short text for Windows users and the licence, both text files
  # with CR LF line ends, and the example movies its commands use.
  set(animj_windows_texts ${CMAKE_CURRENT_BINARY_DIR}/packaging/windows)
  configure_file(packaging/windows/README.txt.in ${animj_windows_texts}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${animj_windows_texts}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  animj_install_needs($<TARGET_FILE:animj-frames> $<TARGET_FILE:animj-frames-info> $<TARGET_FILE:animj-frames-batch>
                      $<TARGET_FILE:animj-frames-salvage>)
  install(TARGETS animj-frames animj-frames-info animj-frames-batch animj-frames-salvage RUNTIME DESTINATION .)
  install(FILES ${animj_windows_texts}/README.txt ${animj_windows_texts}/LICENSE.txt DESTINATION .)
  install(FILES examples/bouncing.anim examples/halfbrite.anim examples/hamsweep.anim DESTINATION examples)
  animj_install_page(.)
else()
  # The manual pages and the changelog are installed gzipped with -9n (no
  # name, no time stamp, so every build gives the same bytes), as Debian
  # wants them; where there is no gzip, the pages are installed as they are.
  configure_file(packaging/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
  find_program(ANIMJ_GZIP gzip)
  set(animj_pages docs/animj-frames.1 docs/animj-frames-batch.1 docs/animj-frames-info.1 docs/animj-frames-salvage.1)
  if(TARGET animj-frames-thumbnail)
    list(APPEND animj_pages docs/animj-frames-thumbnail.1)
  endif()
  set(animj_video_pages)
  if(TARGET animj-frames-video)
    set(animj_video_pages docs/animj-frames-video.1)
  endif()
  set(animj_gzipped)
  if(ANIMJ_GZIP)
    foreach(source ${animj_pages} ${animj_video_pages} ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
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
  endif()

  set(animj_video_program)
  if(TARGET animj-frames-video)
    set(animj_video_program $<TARGET_FILE:animj-frames-video>)
  endif()
  # The folder converter and the salvage need nothing beyond the C++
  # runtime either.
  set(animj_thumbnail_program)
  if(TARGET animj-frames-thumbnail)
    set(animj_thumbnail_program $<TARGET_FILE:animj-frames-thumbnail>)
  endif()
  animj_install_needs($<TARGET_FILE:animj-frames> $<TARGET_FILE:animj-frames-info> $<TARGET_FILE:animj-frames-salvage>
                      $<TARGET_FILE:animj-frames-batch> ${animj_video_program} ${animj_thumbnail_program}
                      ${animj_gzipped})
  install(TARGETS animj-frames animj-frames-info animj-frames-salvage animj-frames-batch
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped program loses its .comment section too (the compiler's
  # name and version, which a Debian package leaves out).
  function(animj_strip_comment component)
    set(names ${ARGN})
    install(CODE "if(CMAKE_INSTALL_DO_STRIP AND \"${CMAKE_OBJCOPY}\")
  foreach(name IN ITEMS ${names})
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${name}\" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"objcopy could not take the .comment section out of \${name}\")
    endif()
  endforeach()
endif()" COMPONENT ${component})
  endfunction()
  # The desktop's part: the type of a movie by its first bytes and its
  # name (a shared-mime-info package), and where libpng was found, the
  # thumbnailer with the entry that tells file managers how to run it.
  install(FILES packaging/animj-frames.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages)
  if(TARGET animj-frames-thumbnail)
    install(TARGETS animj-frames-thumbnail RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES packaging/animj-frames.thumbnailer DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/thumbnailers)
  endif()
  set(animj_main_programs animj-frames animj-frames-info animj-frames-salvage animj-frames-batch)
  if(TARGET animj-frames-thumbnail)
    list(APPEND animj_main_programs animj-frames-thumbnail)
  endif()
  animj_strip_comment(main ${animj_main_programs})
  if(TARGET animj-frames-video)
    # Its package carries its own copyright file and changelog, as every
    # Debian package does.
    install(TARGETS animj-frames-video RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT video)
    animj_strip_comment(video animj-frames-video)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/animj-frames-video RENAME copyright
            COMPONENT video)
    if(ANIMJ_GZIP)
      install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gzipped/changelog.gz
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/animj-frames-video COMPONENT video)
    endif()
  endif()
  if(TARGET animj_python_core)
    # The Python package's own copyright file and changelog, as the film
    # maker's (its files are installed by src/python/python.cmake).
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-animj-frames RENAME copyright
            COMPONENT python)
    install(FILES docs/python.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-animj-frames COMPONENT python)
    if(ANIMJ_GZIP)
      install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gzipped/changelog.gz
              DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-animj-frames COMPONENT python)
    endif()
  endif()
  # The installed README tells of the installed files only (the source
  # tree's speaks of make and of files in the tree): it names the page
  # where the page is installed, and the example movies installed beside it.
  set(ANIMJ_PAGE_ITEM "- `share/animj-frames/animj-frames-${PROJECT_VERSION}.html`: the converter as a web
  page in one file. Open it in a browser, by a double-click or from the
  browser's File menu; it needs no server and no network, and nothing is
  uploaded. Choose or drop movies: it shows the summary, plays the movie
  at its own timing, and saves the frames as a ZIP, a GIF or a film.
")
  # The film maker's lines where this build makes it.
  set(ANIMJ_VIDEO_ITEM "")
  set(ANIMJ_VIDEO_COMMAND "")
  if(TARGET animj-frames-video)
    # The FFmpeg it was built against, as pkg-config gave the libraries'
    # versions at build time: a .tar.gz's film maker needs those, or newer
    # ones of the same major versions.
    set(ANIMJ_VIDEO_ITEM "- `bin/animj-frames-video`: films of a movie (`man animj-frames-video`);
  it needs FFmpeg's libraries, and in the Debian packages it comes in a
  package of its own, `animj-frames-video`, so that the converter alone
  needs none of them. It was built against FFmpeg's
  libavformat ${ANIMJ_FFMPEG_libavformat_VERSION}, libavcodec ${ANIMJ_FFMPEG_libavcodec_VERSION},
  libswscale ${ANIMJ_FFMPEG_libswscale_VERSION} and libavutil ${ANIMJ_FFMPEG_libavutil_VERSION}; the system
  it runs on needs those libraries at the same major versions.
")
    set(ANIMJ_VIDEO_COMMAND "    animj-frames-video /usr/share/doc/animj-frames/examples/hamsweep.anim hamsweep.mkv
")
  endif()
  # The thumbnailer's lines where this build makes it.
  set(ANIMJ_PYTHON_ITEM "")
  if(TARGET animj_python_core)
    set(ANIMJ_PYTHON_ITEM "- The Python package `animj_frames`, with its Pillow plugin: a movie's
  facts and frames in Python, for the Python it was built for; in the Debian
  packages it comes in a package of its own, `python3-animj-frames`
  (`share/doc/python3-animj-frames/python.md`).
")
  endif()
  set(ANIMJ_THUMBNAIL_ITEM "")
  if(TARGET animj-frames-thumbnail)
    set(ANIMJ_THUMBNAIL_ITEM "- `bin/animj-frames-thumbnail`: a PNG thumbnail of a movie for the desktop's
  file managers (`man animj-frames-thumbnail`), which run it as
  `share/thumbnailers/animj-frames.thumbnailer` says. They know a movie by
  its first bytes or its `.anim` name from
  `share/mime/packages/animj-frames.xml`; under a prefix other than `/usr`,
  once `update-mime-database` has been run on its `share/mime`.
")
  else()
    set(ANIMJ_THUMBNAIL_ITEM "- `share/mime/packages/animj-frames.xml`: the desktop's type of a movie,
  known by its first bytes or its `.anim` name; under a prefix other than
  `/usr`, once `update-mime-database` has been run on its `share/mime`.
")
  endif()
  configure_file(packaging/README.installed.md.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/with-page/README.md @ONLY)
  set(ANIMJ_PAGE_ITEM "")
  configure_file(packaging/README.installed.md.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/without-page/README.md @ONLY)
  install(CODE "if(EXISTS \"${ANIMJ_WEB_PAGE}\")
  set(readme \"${CMAKE_CURRENT_BINARY_DIR}/packaging/with-page/README.md\")
else()
  set(readme \"${CMAKE_CURRENT_BINARY_DIR}/packaging/without-page/README.md\")
endif()
file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${animj_docdir}\" TYPE FILE FILES \"\${readme}\")")
  install(FILES NEWS.md DESTINATION ${animj_docdir})
  install(FILES examples/bouncing.anim examples/halfbrite.anim examples/hamsweep.anim
          DESTINATION ${animj_docdir}/examples)
  install(FILES LICENSE DESTINATION ${animj_docdir} RENAME copyright)
  animj_install_page(${CMAKE_INSTALL_DATAROOTDIR}/animj-frames)
  if(ANIMJ_GZIP)
    foreach(page ${animj_pages})
      get_filename_component(name ${page} NAME)
      install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endforeach()
    foreach(page ${animj_video_pages})
      get_filename_component(name ${page} NAME)
      install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
              COMPONENT video)
    endforeach()
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/gzipped/changelog.gz DESTINATION ${animj_docdir})
  else()
    install(FILES ${animj_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    if(animj_video_pages)
      install(FILES ${animj_video_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT video)
    endif()
  endif()
endif()

# make dist: the source archive of the committed tree, from a git checkout.
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  set(animj_dist ${CMAKE_BINARY_DIR}/animj-frames-${PROJECT_VERSION}.tar.gz)
  add_custom_target(dist
    COMMAND ${GIT_EXECUTABLE} archive --format=tar.gz --prefix=animj-frames-${PROJECT_VERSION}/ -o ${animj_dist} HEAD
    COMMAND ${CMAKE_COMMAND} -E echo ${animj_dist}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    VERBATIM)
endif()

set(CPACK_PACKAGE_NAME animj-frames)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the animj-frames developers")
set(CPACK_PACKAGE_CONTACT "${ANIMJ_MAINTAINER}")
# Each .deb's description begins with a summary of its own: so there is
# no CPACK_PACKAGE_DESCRIPTION_SUMMARY, which CPack would put first in
# every package's, and the first line of each description is its summary.
set(CPACK_PACKAGE_DESCRIPTION
"convert Amiga ANIM-J movies into 24-bit BMP frames
animj-frames reads an Amiga IFF ANIM movie whose frame changes are ANIM-J
deltas and writes every frame, in the order the movie plays, as an
uncompressed 24-bit BMP file, with a listing of the play sequence and the
duration of each frame. Indexed colour, Extra Halfbright and HAM pictures
are supported.

animj-frames-batch converts every movie in a folder tree;
animj-frames-info prints a movie's facts (size, mode, pixel shape, tick
rate, frames and timing) as JSON, for scripts; animj-frames-salvage writes
the frames a damaged movie still holds. The film maker,
animj-frames-video, is in a package of its own.")
if(TARGET animj-frames-thumbnail)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "

animj-frames-thumbnail gives the desktop's file managers a thumbnail of
each movie, which they know by its first bytes or its .anim name.")
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME animj-frames-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ANIMJ_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# One .deb for each component: the converter, the probe and the folder
# converter in animj-frames, which depends on no FFmpeg library; the film
# maker in animj-frames-video, which depends on the libraries it links
# (found by dpkg-shlibdeps, as every package's are). The .tar.gz holds both.
set(CPACK_DEB_COMPONENT_INSTALL ON)
if(TARGET animj-frames-video)
  set(CPACK_COMPONENTS_ALL main video)
else()
  set(CPACK_COMPONENTS_ALL main)
endif()
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME animj-frames)
set(CPACK_DEBIAN_MAIN_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The folder converter makes films with the film maker when asked to.
set(CPACK_DEBIAN_MAIN_PACKAGE_SUGGESTS animj-frames-video)
set(CPACK_DEBIAN_VIDEO_PACKAGE_NAME animj-frames-video)
set(CPACK_DEBIAN_VIDEO_PACKAGE_SECTION video)
set(CPACK_DEBIAN_VIDEO_DESCRIPTION "make films of Amiga ANIM-J movies through FFmpeg's libraries
This package holds the film maker. animj-frames-video makes a lossless
Matroska film (FFV1), an H.264 MP4 tagged BT.709, a looping GIF or an
animated PNG of an Amiga IFF ANIM movie with ANIM-J deltas, or of the
frames animj-frames wrote for it, through FFmpeg's libraries: every frame
shown for its duration in the movie's own ticks, its pixels shaped as the
movie says.")
# The Python package, for Debian's python3 of the version it was built for.
if(TARGET animj_python_core)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-animj-frames)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  math(EXPR animj_python_next_minor "${Python_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~), \
python3 (<< ${Python_VERSION_MAJOR}.${animj_python_next_minor}), python3-numpy, python3-pil")
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Python module and Pillow plugin for Amiga ANIM-J movies
animj_frames opens an Amiga IFF ANIM movie with ANIM-J deltas in Python
through the converter's own core: the facts animj-frames-info prints, as
one dictionary; every frame in play order as a numpy array of the
converter's exact pixels, with its start and duration; the salvage of a
damaged movie; and a Pillow plugin, so that Image.open reads a movie as an
animation, with its frames, durations and seeking, and saves it as an
animated GIF.")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
