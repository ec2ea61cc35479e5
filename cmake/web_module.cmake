# build/web-module/animj_web.mjs and animj_web.wasm: the WebAssembly module
# of the web page.
#
# The loader never fetches: whoever starts it reads animj_web.wasm itself
# and hands the bytes over as `wasmBinary` (the page's worker from its own
# site, node from the file), so it needs nothing of node's and nothing the
# page's content policy would refuse. Memory grows as a movie needs, up to
# the 4 GiB WebAssembly can address, and a failed allocation is a memory
# failure (the core's checks catch std::bad_alloc, so exceptions are on).

# The C functions are the executable's own object, so that every one of them
# is linked; the rest comes from the libraries. Each is exported by its mark
# in animj_embed.h (ANIMJ_API, EMSCRIPTEN_KEEPALIVE under Emscripten), so
# the header is the one list of what the module offers and the link names
# only the allocator that core.js calls; the node tests check that the
# module offers every function the header declares.
add_executable(animj_web src/embedding/animj_embed.cpp)
set_target_properties(animj_web PROPERTIES SUFFIX ".mjs")
target_link_libraries(animj_web PRIVATE animj_embedding animj_strict_warnings)
target_link_options(animj_web PRIVATE
  "SHELL:-s MODULARIZE=1"
  "SHELL:-s EXPORT_ES6=1"
  "SHELL:-s EXPORT_NAME=createAnimjModule"
  "SHELL:-s ENVIRONMENT=web,worker"
  "SHELL:-s ALLOW_MEMORY_GROWTH=1"
  "SHELL:-s MAXIMUM_MEMORY=4GB"
  "SHELL:-s FILESYSTEM=0"
  "SHELL:-s EXPORTED_FUNCTIONS=_malloc,_free"
  "SHELL:-s EXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8"
  --no-entry)

# The same module with WebAssembly's 128-bit vectors for the plane
# conversion (animj_web_simd.wasm): its own build of colouring.cpp with
# -msimd128 stands before the library's, which the link then leaves out.
# The page loads it where the engine validates a vector instruction, and
# animj_web.wasm elsewhere; the loader of either is the same text (the
# page's build checks that), so one loader serves both.
add_executable(animj_web_simd src/embedding/animj_embed.cpp src/output/colouring.cpp)
set_target_properties(animj_web_simd PROPERTIES SUFFIX ".mjs")
target_compile_options(animj_web_simd PRIVATE -msimd128)
target_link_libraries(animj_web_simd PRIVATE animj_embedding animj_strict_warnings)
get_target_property(animj_web_link_options animj_web LINK_OPTIONS)
target_link_options(animj_web_simd PRIVATE ${animj_web_link_options})
