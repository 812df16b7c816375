# Helpers for the Windows-side tests that run under Wine.
#
#   sfx_add_fixture(NAME name SCRIPT script [ARGS ...] [DEPENDS ...] OUTPUTS file...)
#     Runs `bash|python3 SCRIPT OUTDIR ARGS...` at build time (by the script's
#     extension). OUTDIR is ${SFX_FIXTURE_DIR}/name, emptied first; the script
#     must make every file named in OUTPUTS (relative to OUTDIR). Programs
#     read them as driver::FixturePath("name/file").
#
#   sfx_add_wine_test(NAME name SOURCES ... [FIXTURES name...] [LIBS ...]
#                     [SUITES suite...] [TIMEOUT seconds])
#     A GoogleTest program linked statically with the window driver, run
#     under Wine as the CTest test wine.<name>, or as wine.<name>.<suite>
#     for each gtest test suite named (run with --gtest_filter=<suite>.*). The tests share one display and wineserver
#     (fixture wine_env) and run one at a time (they share the screen).

set(SFX_FIXTURE_DIR ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
set(SFX_SCRATCH_DIR ${CMAKE_CURRENT_BINARY_DIR}/scratch)
set(SFX_WINE_STATE ${CMAKE_BINARY_DIR}/wine)

function(sfx_add_fixture)
  cmake_parse_arguments(PARSE_ARGV 0 F "" "NAME;SCRIPT" "ARGS;DEPENDS;OUTPUTS")
  if(NOT F_NAME OR NOT F_SCRIPT OR NOT F_OUTPUTS)
    message(FATAL_ERROR "sfx_add_fixture needs NAME, SCRIPT and OUTPUTS")
  endif()
  get_filename_component(script ${F_SCRIPT} ABSOLUTE)
  if(script MATCHES "\\.py$")
    set(runner python3)
  else()
    set(runner bash)
  endif()
  set(dir ${SFX_FIXTURE_DIR}/${F_NAME})
  list(TRANSFORM F_OUTPUTS PREPEND ${dir}/ OUTPUT_VARIABLE outputs)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${runner} ${script} ${dir} ${F_ARGS}
    DEPENDS ${script} ${F_DEPENDS}
    COMMENT "Making the test fixtures ${F_NAME}"
    VERBATIM)
  add_custom_target(sfx_fixture_${F_NAME} ALL DEPENDS ${outputs})
endfunction()

function(sfx_add_wine_test)
  cmake_parse_arguments(PARSE_ARGV 0 T "" "NAME;TIMEOUT" "SOURCES;FIXTURES;LIBS;SUITES")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE sfx_windriver GTest::gtest_main ${T_LIBS})
  target_link_options(${T_NAME} PRIVATE -static)
  foreach(fixture IN LISTS T_FIXTURES)
    add_dependencies(${T_NAME} sfx_fixture_${fixture})
  endforeach()
  # What the tests start must be built with them.
  add_dependencies(${T_NAME} sfxstub msgbox_app)
  if(TARGET mksfx)
    add_dependencies(${T_NAME} mksfx)
  endif()

  if(T_SUITES)
    set(names "")
    foreach(suite IN LISTS T_SUITES)
      add_test(NAME wine.${T_NAME}.${suite} COMMAND ${T_NAME} --gtest_filter=${suite}.*)
      list(APPEND names wine.${T_NAME}.${suite})
    endforeach()
  else()
    add_test(NAME wine.${T_NAME} COMMAND ${T_NAME})
    set(names wine.${T_NAME})
  endif()
  set_tests_properties(${names} PROPERTIES
    FIXTURES_REQUIRED wine_env
    RESOURCE_LOCK wine_display
    TIMEOUT ${T_TIMEOUT})
endfunction()
