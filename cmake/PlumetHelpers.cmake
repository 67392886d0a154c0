# Warnings as errors for our own code only.
function(plumet_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12 reports false -Wrestrict overlaps inside std::string at -O3 (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# Every C++ source below DIR (recursively), excluding tests and views.
function(plumet_glob_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
  list(FILTER _srcs EXCLUDE REGEX "/views/")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()

# plumet_add_test(NAME name SOURCES ... LIBRARIES ...)
# One GoogleTest executable registered with CTest. Test data roots come from
# the generated PlumetTestPaths.h (see plumet_test_paths), so tests never
# depend on the working folder.
function(plumet_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  plumet_test_paths(${T_NAME})
  plumet_warnings(${T_NAME})
  if(PLUMET_ASAN)
    target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/sanitizer/LeakSuppressions.cpp)
  endif()
  # Feeds are https only, except for the loopback origin this names: the
  # tests' local servers.
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    ENVIRONMENT_MODIFICATION "PLUMET_TEST_LOOPBACK_ORIGIN=set:http://127.0.0.1")
endfunction()

# PlumetTestPaths.h: the corpus, the tests' data folder and the build tree as
# string macros. A header rather than compile definitions: only the sources
# that include it depend on where the checkout lies, so the compiler cache
# still serves the others from another clone.
function(plumet_test_paths target)
  set(_dir ${PROJECT_BINARY_DIR}/generated)
  set(PLUMET_TEST_DATA_DIR ${PROJECT_SOURCE_DIR}/tests/data)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/PlumetTestPaths.h.in ${_dir}/PlumetTestPaths.h @ONLY)
  target_include_directories(${target} PRIVATE ${_dir})
endfunction()
