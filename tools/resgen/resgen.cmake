# The stub's message numbers, packed texts, dialog templates, icon and
# manifest, made at build time by resgen. resgen runs on the build machine, so
# it is compiled with the host's compiler even when the stub is cross-compiled.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  enable_language(RC)
endif()

find_program(SFX_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(SFX_RESGEN_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(SFX_RESGEN_SOURCES
  ${SFX_RESGEN_SOURCE_DIR}/resgen.cpp
  ${SFX_RESGEN_SOURCE_DIR}/messages.cpp
  ${SFX_RESGEN_SOURCE_DIR}/dialogs.cpp
  ${SFX_RESGEN_SOURCE_DIR}/template.cpp
  ${SFX_RESGEN_SOURCE_DIR}/icon.cpp
  ${SFX_RESGEN_SOURCE_DIR}/manifest.cpp)

# Builds and runs resgen for targets of the calling folder: the generated
# files land in its binary folder (message_ids.h, packed_resources.h/.cpp,
# sfx.ico, sfx.manifest, sfx.rc). Appends packed_resources.cpp, both headers
# and sfx.rc to OUT_VAR.
function(sfx_generate_resources OUT_VAR)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(tool ${dir}/resgen-host)
  add_custom_command(
    OUTPUT ${tool}
    COMMAND ${SFX_HOST_CXX} -O2 -std=c++17 -Wall -Wextra -I${PROJECT_SOURCE_DIR}/stub -o ${tool}
            ${SFX_RESGEN_SOURCES} -lz
    DEPENDS ${SFX_RESGEN_SOURCES} ${SFX_RESGEN_SOURCE_DIR}/resgen.h
            ${PROJECT_SOURCE_DIR}/stub/zip/zip_layout.h ${PROJECT_SOURCE_DIR}/stub/resources/dialog_controls.h
    COMMENT "Building resgen with the host compiler"
    VERBATIM)
  add_custom_command(
    OUTPUT ${dir}/message_ids.h ${dir}/packed_resources.cpp ${dir}/packed_resources.h ${dir}/sfx.ico
           ${dir}/sfx.manifest
           ${dir}/sfx.rc
    COMMAND ${tool} ${dir}
    DEPENDS ${tool}
    COMMENT "Packing the texts and dialog templates, drawing the icon, writing the manifest"
    VERBATIM)
  set_source_files_properties(${dir}/sfx.rc PROPERTIES OBJECT_DEPENDS "${dir}/sfx.ico;${dir}/sfx.manifest")
  set(${OUT_VAR} ${${OUT_VAR}}
    ${dir}/message_ids.h ${dir}/packed_resources.cpp ${dir}/packed_resources.h ${dir}/sfx.rc PARENT_SCOPE)
endfunction()
