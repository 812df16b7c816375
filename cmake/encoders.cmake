# The builder's encoders as the target sfx_encoders: libdeflate (and its
# CRC-32) and zopfli. Natively Debian's libdeflate-dev and libzopfli-dev;
# Debian ships neither for MinGW, so the cross build compiles the same
# versions from their Debian source packages, which scripts/setup.sh unpacks
# into SFX_ENCODER_SOURCES.
if(TARGET sfx_encoders)
  return()
endif()

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)
  find_path(ZOPFLI_INCLUDE_DIR zopfli/zopfli.h REQUIRED)
  find_library(ZOPFLI_LIBRARY zopfli REQUIRED)
  add_library(sfx_encoders INTERFACE)
  target_include_directories(sfx_encoders INTERFACE ${LIBDEFLATE_INCLUDE_DIR} ${ZOPFLI_INCLUDE_DIR})
  target_link_libraries(sfx_encoders INTERFACE ${LIBDEFLATE_LIBRARY} ${ZOPFLI_LIBRARY})
  return()
endif()

set(SFX_ENCODER_SOURCES /usr/local/src/tolvar-encoders CACHE PATH
    "Unpacked Debian source packages of libdeflate and zopfli, for the MinGW build")
set(libdeflate ${SFX_ENCODER_SOURCES}/libdeflate)
set(zopfli ${SFX_ENCODER_SOURCES}/zopfli/src/zopfli)
foreach(f ${libdeflate}/lib/deflate_compress.c ${zopfli}/deflate.c)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: run scripts/setup.sh as root, or set SFX_ENCODER_SOURCES")
  endif()
endforeach()

# Only what the builder calls: raw deflate, CRC-32 and zopfli's deflate.
add_library(sfx_encoders STATIC
  ${libdeflate}/lib/deflate_compress.c
  ${libdeflate}/lib/crc32.c
  ${libdeflate}/lib/utils.c
  ${libdeflate}/lib/x86/cpu_features.c
  ${zopfli}/blocksplitter.c
  ${zopfli}/cache.c
  ${zopfli}/deflate.c
  ${zopfli}/hash.c
  ${zopfli}/katajainen.c
  ${zopfli}/lz77.c
  ${zopfli}/squeeze.c
  ${zopfli}/tree.c
  ${zopfli}/util.c
)
target_include_directories(sfx_encoders PRIVATE ${libdeflate})
target_include_directories(sfx_encoders SYSTEM PUBLIC ${libdeflate} ${SFX_ENCODER_SOURCES}/zopfli/src)
# Built for speed whatever the build type (the stub's presets build for size).
target_compile_options(sfx_encoders PRIVATE -O2 -w)
target_compile_definitions(sfx_encoders PRIVATE _ANSI_SOURCE)
set_target_properties(sfx_encoders PROPERTIES C_STANDARD 99 C_VISIBILITY_PRESET hidden)
