# velmora_library(<target> [DEPS <public deps>...] [PRIVATE_DEPS <private deps>...]
#                  [TEST_DEPS <test deps>...] [THREAD_TESTS <files of tests/>...])
#
# Declares the library of the current folder: every src/*.cpp is compiled into
# <target>, with the stack frame limit VELMORA_FRAME_LIMIT where the tree has
# one, include/ is its public include folder. Every tests/*.cpp becomes
# the test program <target>_tests, whose GoogleTest cases CTest runs one by one;
# tests/ may also hold helper files that the tests read through
# VELMORA_TEST_DIR. With VELMORA_TSAN on, a library that names THREAD_TESTS
# builds only those files into its test program: the tests of the code that
# starts or shares threads, the only ones ThreadSanitizer has anything to
# check in. Every fuzz/*.cpp becomes a libFuzzer target when VELMORA_FUZZ is
# on.
function(velmora_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;THREAD_TESTS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT srcs)
    # A library whose folder holds no code yet is not built.
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  target_compile_options(${target} PRIVATE ${VELMORA_FRAME_LIMIT})

  file(GLOB_RECURSE test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(VELMORA_TSAN AND ARG_THREAD_TESTS)
    list(TRANSFORM ARG_THREAD_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/tests/ OUTPUT_VARIABLE test_srcs)
  endif()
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
    # The test programs are compiled without optimisation in every tree: they
    # build in far less time, and the libraries they test keep the tree's.
    target_compile_options(${target}_tests PRIVATE -O0)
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
