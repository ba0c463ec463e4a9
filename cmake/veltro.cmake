# veltro_library(NAME [SOURCES ...] [DEPS ...] [PUBLIC_HEADERS ...]): the
# static, position-independent library veltro_NAME of one subsystem folder.
# Without SOURCES it takes every .cpp file of the folder except *_test.cpp
# and *_main.cpp. DEPS are the libraries it may use (cmake/layering.cmake);
# with PUBLIC_HEADERS (file names in its folder) other folders may include
# only those of its headers.
function(veltro_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_HEADERS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER ARG_SOURCES EXCLUDE REGEX "(_test|_main)\\.cpp$")
  endif()
  add_library(veltro_${name} STATIC ${ARG_SOURCES})
  # Headers are named from the source root ("common/utf8.h").
  target_include_directories(veltro_${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(veltro_${name} PUBLIC ${ARG_DEPS})
  if(ARG_PUBLIC_HEADERS)
    file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    list(TRANSFORM ARG_PUBLIC_HEADERS PREPEND "${folder}/")
    set_target_properties(veltro_${name} PROPERTIES VELTRO_PUBLIC_HEADERS "${ARG_PUBLIC_HEADERS}")
  endif()
endfunction()

# veltro_test(NAME [SOURCES ...] [DEPS ...]): a GoogleTest program registered
# with CTest. Without SOURCES it takes every *_test.cpp file of the folder.
function(veltro_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  endif()
  if(NOT VELTRO_TESTS)
    veltro_layering_program(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS})
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELTRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELTRO_CORPUS_DIR="${VELTRO_CORPUS_DIR}"
    VELTRO_DATA_DIR="${VELTRO_DATA_DIR}"
    VELTRO_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()
