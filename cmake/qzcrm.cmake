# Helpers shared by every folder's CMakeLists.

# kv_layer(NAME DEPS...): a static library `kv_NAME` from every .cc/.h in the
# current source folder; its include root is src/ so headers are included as
# "engine/table.h".
function(kv_layer name)
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(kv_${name} STATIC ${_srcs})
  target_include_directories(kv_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(kv_${name} PUBLIC ${ARGN})
endfunction()

# kv_tests(LAYER DEPS...): one test program per tests/LAYER/*_test.cc, run by
# CTest headless.  Helper sources (tests/LAYER/*_util.cc) go into every program.
function(kv_tests layer)
  set(_dir ${CMAKE_SOURCE_DIR}/tests/${layer})
  file(GLOB _tests CONFIGURE_DEPENDS ${_dir}/*_test.cc)
  file(GLOB _utils CONFIGURE_DEPENDS ${_dir}/*_util.cc ${_dir}/*_util.h)
  # The cross-subsystem tests drive windows with the administration tests'
  # window helpers.
  if(layer STREQUAL "app")
    list(APPEND _utils ${CMAKE_SOURCE_DIR}/tests/admin/gui_util.cc ${CMAKE_SOURCE_DIR}/tests/admin/gui_util.h)
  endif()
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    set(_exe ${layer}_${_n})
    add_executable(${_exe} ${_t} ${_utils})
    target_link_libraries(${_exe} PRIVATE ${ARGN} Qt6::Test GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_include_directories(${_exe} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${_exe} PRIVATE
      KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KV_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME ${_exe} COMMAND ${_exe})
    set_tests_properties(${_exe} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KV_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp"
      TIMEOUT 600)
  endforeach()
endfunction()
