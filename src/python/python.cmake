# The Python package animj_frames: the core as a Python extension
# (_core, through pybind11) and the package's own modules beside it, the
# Pillow plugin among them. It is built where pybind11 and the headers of
# the interpreter ANIMJ_PYTHON names are found, into
# <build>/python/animj_frames, which the tests put on the path; make
# install puts the package into that interpreter's site-packages under the
# prefix (ANIMJ_PYTHON_SITE, Debian's lib/python3/dist-packages by default).
option(ANIMJ_PYTHON_MODULE "Build the Python module where pybind11 and the Python headers are found" ON)
set(ANIMJ_PYTHON /usr/bin/python3 CACHE FILEPATH "the Python interpreter the module is built for")

set(animj_python_reason "")
if(NOT ANIMJ_PYTHON_MODULE)
  set(animj_python_reason "ANIMJ_PYTHON_MODULE is OFF")
elseif(WIN32 OR EMSCRIPTEN OR CMAKE_CROSSCOMPILING)
  set(animj_python_reason "it is built for the build machine's own Python only")
elseif(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  # An extension under the sanitizers loads only into an interpreter
  # started with their runtime.
  set(animj_python_reason "a build under the sanitizers")
endif()
if(NOT animj_python_reason)
  set(Python_EXECUTABLE ${ANIMJ_PYTHON})
  find_package(Python 3.8 QUIET COMPONENTS Interpreter Development.Module)
  if(NOT Python_FOUND)
    set(animj_python_reason "the headers of ${ANIMJ_PYTHON} were not found (python3-dev)")
  else()
    set(PYBIND11_FINDPYTHON ON)
    find_package(pybind11 2.6 CONFIG QUIET)
    if(NOT pybind11_FOUND)
      set(animj_python_reason "pybind11 was not found (pybind11-dev)")
    endif()
  endif()
endif()

if(animj_python_reason)
  message(STATUS "The Python module animj_frames is not built: ${animj_python_reason}")
  return()
endif()

# The extension is a shared object: it links the core compiled a second
# time as position-independent code, so that the programs' own build is
# left as it is.
get_target_property(animj_core_sources animj_core SOURCES)
add_library(animj_core_pic STATIC EXCLUDE_FROM_ALL ${animj_core_sources})
set_target_properties(animj_core_pic PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(animj_core_pic PUBLIC src PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(animj_core_pic PRIVATE animj_strict_warnings)

set(animj_python_package ${CMAKE_BINARY_DIR}/python/animj_frames)
pybind11_add_module(animj_python_core MODULE src/python/module.cpp)
set_target_properties(animj_python_core PROPERTIES OUTPUT_NAME _core LIBRARY_OUTPUT_DIRECTORY ${animj_python_package})
target_link_libraries(animj_python_core PRIVATE animj_core_pic animj_warnings)

# The package's modules, copied beside the extension when they change.
set(animj_python_modules __init__.py pillow.py)
set(animj_python_copies)
foreach(module ${animj_python_modules})
  add_custom_command(OUTPUT ${animj_python_package}/${module}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/src/python/animj_frames/${module} ${animj_python_package}/${module}
    DEPENDS ${PROJECT_SOURCE_DIR}/src/python/animj_frames/${module}
    VERBATIM)
  list(APPEND animj_python_copies ${animj_python_package}/${module})
endforeach()
add_custom_target(animj_python_package ALL DEPENDS ${animj_python_copies} animj_python_core)
set(ANIMJ_PYTHON_PATH ${CMAKE_BINARY_DIR}/python)

# Where the package goes under the prefix, as the interpreter lays out its
# site-packages: Debian's own under /usr, lib/python3/dist-packages, and
# lib/python3.X/dist-packages under any other prefix (/usr/local); another
# interpreter's lib/python3.X/site-packages. ANIMJ_PYTHON_SITE names one
# instead. The choice is made when the package is installed, by the
# prefix then given (make install PREFIX=..., or the packages' /usr).
execute_process(
  COMMAND ${Python_EXECUTABLE} -c [=[
import sysconfig
def under(scheme, strip=""):
    path = sysconfig.get_path("platlib", scheme, vars={"base": "/@", "platbase": "/@"})
    return path[len("/@/" + strip):]
if "deb_system" in sysconfig.get_scheme_names():
    print(under("deb_system") + ";" + under("posix_local", "local/"))
else:
    print(under("posix_prefix") + ";" + under("posix_prefix"))
]=]
  OUTPUT_VARIABLE animj_python_sites OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE animj_python_found_sites)
if(NOT animj_python_found_sites EQUAL 0)
  message(FATAL_ERROR "${Python_EXECUTABLE} could not say where its packages go")
endif()
if(ANIMJ_PYTHON_SITE)
  set(animj_python_sites "${ANIMJ_PYTHON_SITE};${ANIMJ_PYTHON_SITE}")
endif()
list(GET animj_python_sites 0 animj_python_system_site)
list(GET animj_python_sites 1 animj_python_prefix_site)
set(ANIMJ_PYTHON_SYSTEM_SITE ${animj_python_system_site})

# The extension stripped, as install(TARGETS) strips the programs, when
# the installation strips (the packages'), and without the compiler's
# .comment section, which a Debian package leaves out.
set(animj_python_files "\"$<TARGET_FILE:animj_python_core>\"")
foreach(copy ${animj_python_copies})
  string(APPEND animj_python_files " \"${copy}\"")
endforeach()
install(CODE "if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
  set(animj_python_site \"${animj_python_system_site}\")
else()
  set(animj_python_site \"${animj_python_prefix_site}\")
endif()
set(animj_python_installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${animj_python_site}/animj_frames\")
file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${animj_python_site}/animj_frames\" TYPE FILE
     FILES ${animj_python_files})
if(CMAKE_INSTALL_DO_STRIP AND \"${CMAKE_STRIP}\")
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
                  \"\${animj_python_installed}/$<TARGET_FILE_NAME:animj_python_core>\" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"strip could not strip \${animj_python_installed}/$<TARGET_FILE_NAME:animj_python_core>\")
  endif()
endif()" COMPONENT python)
