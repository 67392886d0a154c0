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
  plumet_unity(${T_NAME} ${T_SOURCES})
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

# Sources compiled a few at a time, each group as one translation unit: the
# Qt, standard and GoogleTest headers are parsed and their inline code
# generated once per group instead of once per file, which is most of a
# source's compile time. The groups include their sources by paths relative
# to the checkout, so the compiler cache serves them in any clone. Sources
# that include the generated test paths (absolute, so different in every
# clone) are grouped apart from the rest, so only their groups miss the
# cache; sources with compile settings of their own stay alone, and so do
# sources that replace the global operator new: in one unit with code that
# frees through the library's operator delete, GCC pairs the two at -O3 and
# fails the build with -Werror=mismatched-new-delete.
option(PLUMET_UNITY "Compile sources in groups" ON)
set(PLUMET_UNITY_GROUP_SIZE 8 CACHE STRING "Sources per group")
function(plumet_unity target)
  if(NOT PLUMET_UNITY)
    return()
  endif()
  set(_plain "")
  set(_located "")
  foreach(_src IN LISTS ARGN)
    if(NOT _src MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(_defs ${_src} COMPILE_DEFINITIONS)
    get_source_file_property(_opts ${_src} COMPILE_OPTIONS)
    get_source_file_property(_alone ${_src} HEADER_FILE_ONLY)
    if(_defs OR _opts OR _alone)
      continue()
    endif()
    file(STRINGS ${_src} _allocators REGEX "^void ?\\* ?operator new")
    if(_allocators)
      continue()
    endif()
    file(STRINGS ${_src} _paths REGEX "#include .*(PlumetTestPaths|Corpus)\\.h")
    if(_paths)
      list(APPEND _located ${_src})
    else()
      list(APPEND _plain ${_src})
    endif()
  endforeach()
  set(_index 0)
  foreach(_list IN ITEMS _plain _located)
    set(_group "")
    set(_sources ${${_list}})
    list(LENGTH _sources _count)
    set(_n 0)
    foreach(_src IN LISTS _sources)
      list(APPEND _group ${_src})
      math(EXPR _n "${_n} + 1")
      list(LENGTH _group _size)
      if(_size EQUAL PLUMET_UNITY_GROUP_SIZE OR _n EQUAL _count)
        set(_text "// Generated: these sources compile as one unit.\n")
        foreach(_member IN LISTS _group)
          file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_member})
          string(APPEND _text "#include \"${_rel}\"\n")
        endforeach()
        set(_unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${_index}.cpp)
        file(CONFIGURE OUTPUT ${_unit} CONTENT "${_text}")
        target_sources(${target} PRIVATE ${_unit})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
          # A type in an anonymous namespace is fine in an included source:
          # each is still included once, into one unit.
          set_source_files_properties(${_unit} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
        endif()
        set_source_files_properties(${_group} PROPERTIES HEADER_FILE_ONLY ON)
        math(EXPR _index "${_index} + 1")
        set(_group "")
      endif()
    endforeach()
  endforeach()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()
