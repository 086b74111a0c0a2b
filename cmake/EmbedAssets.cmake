# Embedding a folder of files into the program: each file becomes one brotli stream in a
# generated C++ table (see src/bridge/embedded_asset/include/bridge/embedded_asset.hpp), looked up by its path.
#
#   vekora_embed_assets(<target> SYMBOL <name> ROOT <folder> [FILES <relative paths>...])
#
# makes the static library <target> defining `const vekora::bridge::AssetTable <name>` in
# namespace vekora::bridge. Without FILES every file under ROOT is taken; paths in the table
# are "/" followed by the path below ROOT ("/index.html", "/assets/app.js").

if(NOT TARGET vekora_embed_tool)
  add_executable(vekora_embed_tool ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp)
  target_link_libraries(vekora_embed_tool PRIVATE PkgConfig::BROTLI)
  target_compile_features(vekora_embed_tool PRIVATE cxx_std_20)
endif()

function(vekora_embed_assets target)
  cmake_parse_arguments(E "" "SYMBOL;ROOT" "FILES" ${ARGN})
  if(NOT E_SYMBOL OR NOT E_ROOT)
    message(FATAL_ERROR "vekora_embed_assets(${target}): SYMBOL and ROOT are required")
  endif()
  if(NOT E_FILES)
    file(GLOB_RECURSE E_FILES CONFIGURE_DEPENDS RELATIVE ${E_ROOT} ${E_ROOT}/*)
    list(SORT E_FILES)
  endif()
  if(NOT E_FILES)
    message(FATAL_ERROR "vekora_embed_assets(${target}): no files under ${E_ROOT}")
  endif()
  set(sources "")
  foreach(f IN LISTS E_FILES)
    list(APPEND sources ${E_ROOT}/${f})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND vekora_embed_tool ${out} ${E_SYMBOL} ${E_ROOT} ${E_FILES}
    DEPENDS vekora_embed_tool ${sources}
    COMMENT "Embedding ${E_ROOT} as ${E_SYMBOL}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PUBLIC vekora_embedded_asset)
endfunction()
