# velmora_library(<target> [DEPS <public deps>...] [PRIVATE_DEPS <private deps>...])
#
# Declares the library of the current folder: every src/*.cpp is compiled into
# <target>, include/ is its public include folder. Every tests/*.cpp becomes
# the test program <target>_tests, whose GoogleTest cases CTest runs one by one;
# tests/ may also hold helper files that the tests read through
# VELMORA_TEST_DIR. Every fuzz/*.cpp becomes a libFuzzer target when
# VELMORA_FUZZ is on.
function(velmora_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT srcs)
    # A library whose folder holds no code yet is not built.
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})

  file(GLOB_RECURSE test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(BUILD_TESTING AND test_srcs)
    add_executable(${target}_tests ${test_srcs})
    target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                       ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_definitions(${target}_tests PRIVATE
      VELMORA_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests"
      VELMORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VELMORA_BINARY_DIR="${PROJECT_BINARY_DIR}")
    target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS}
                          GTest::gtest_main GTest::gmock Threads::Threads)
    # In the Release tree the test programs are compiled at -O1: they build
    # in far less time, and the libraries they test keep their optimisation.
    target_compile_options(${target}_tests PRIVATE $<$<CONFIG:Release>:-O1>)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      # At -O1 g++ 12 reports out-of-bounds, overflowing and overreading copies
      # inside std::string concatenation (string + "x"), and uninitialized
      # uses inside std::optional's moves, that cannot happen.
      target_compile_options(
        ${target}_tests PRIVATE
        "$<$<CONFIG:Release>:-Wno-array-bounds;-Wno-stringop-overflow;-Wno-stringop-overread;-Wno-maybe-uninitialized>")
    endif()
    gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 120
                         PROPERTIES LABELS ${target} TIMEOUT 300)
  endif()

  file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  if(VELMORA_FUZZ)
    foreach(f ${fuzz_srcs})
      get_filename_component(name ${f} NAME_WE)
      add_executable(${name} ${f})
      # The fuzz programs may share the tests' helpers (tests/*.hpp).
      target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                 ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(${name} PRIVATE ${target} velmora_fuzz_driver)
    endforeach()
  endif()
endfunction()
