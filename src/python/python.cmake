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

set(ANIMJ_PYTHON_SITE lib/python3/dist-packages CACHE STRING
    "where under the prefix the Python package is installed")
if(NOT WIN32)
  install(TARGETS animj_python_core LIBRARY DESTINATION ${ANIMJ_PYTHON_SITE}/animj_frames COMPONENT python)
  install(FILES ${animj_python_copies} DESTINATION ${ANIMJ_PYTHON_SITE}/animj_frames COMPONENT python)
endif()
