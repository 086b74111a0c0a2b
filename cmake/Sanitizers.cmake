# The address and undefined-behaviour sanitizer build. Every executable gets the runtimes'
# default options and the leak suppressions (cmake/lsan_suppressions.txt) compiled in.
add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

set(VEKORA_LSAN_SUPPRESSIONS ${CMAKE_SOURCE_DIR}/cmake/lsan_suppressions.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VEKORA_LSAN_SUPPRESSIONS})
file(READ ${VEKORA_LSAN_SUPPRESSIONS} VEKORA_LSAN_SUPPRESSIONS_TEXT)
configure_file(${CMAKE_SOURCE_DIR}/cmake/sanitizer_defaults.cpp.in
  ${CMAKE_BINARY_DIR}/generated/sanitizer_defaults.cpp @ONLY)
add_library(vekora_sanitizer_defaults INTERFACE)
target_sources(vekora_sanitizer_defaults INTERFACE
  $<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_BINARY_DIR}/generated/sanitizer_defaults.cpp>)
link_libraries(vekora_sanitizer_defaults)
