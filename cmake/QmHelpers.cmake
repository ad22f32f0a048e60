# Helpers shared by the subsystem CMakeLists.

set_property(GLOBAL PROPERTY QM_CORE_TARGETS "")

# qm_core_library(NAME DIR ...) — a subsystem core: every .cpp directly in the folder.
# Cores may use Qt Core and Qt Gui, never Qt Widgets (checked by qm_check_core_targets).
function(qm_core_library name)
  # Headers are listed too, so that moc always sees the QObject classes among them.
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)  # a subsystem whose first file is still to come
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "// no sources yet\n")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set_property(GLOBAL APPEND PROPERTY QM_CORE_TARGETS ${name})
endfunction()

# qm_ui_library(NAME) — the windows of a subsystem: every .cpp in its ui/ folder.
function(qm_ui_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
  if(NOT sources)  # windows still to come
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "// no sources yet\n")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Qt6::Widgets)
endfunction()

function(_qm_collect_links target out)
  set(seen ${${out}})
  get_target_property(libs ${target} LINK_LIBRARIES)
  get_target_property(ilibs ${target} INTERFACE_LINK_LIBRARIES)
  foreach(lib IN LISTS libs ilibs)
    if(lib AND NOT lib IN_LIST seen AND NOT lib MATCHES "NOTFOUND")
      list(APPEND seen ${lib})
      if(TARGET ${lib})
        _qm_collect_links(${lib} seen)
      endif()
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(qm_check_core_targets)
  get_property(cores GLOBAL PROPERTY QM_CORE_TARGETS)
  foreach(core IN LISTS cores)
    set(all "")
    _qm_collect_links(${core} all)
    foreach(lib IN LISTS all)
      if(lib MATCHES "Widgets|PrintSupport|_ui$")
        message(FATAL_ERROR "core library ${core} links ${lib}: cores must not depend on Qt Widgets")
      endif()
    endforeach()
  endforeach()
endfunction()

# qm_test(NAME SOURCES... LIBS ...) — one GoogleTest executable registered with CTest.
# GUI tests (those linking Qt Widgets) run on the offscreen platform.
function(qm_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  # Test names carry their executable: "test_link.FeedReport.CompletesAfter...".
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QM_SOURCE_DIR=${PROJECT_SOURCE_DIR}" TIMEOUT 120)
endfunction()
