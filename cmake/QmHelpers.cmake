# Helpers shared by the subsystem CMakeLists.

set_property(GLOBAL PROPERTY QM_CORE_TARGETS "")

# The root of the sources (the subsystem folders also name it QM_SOURCE_ROOT).
if(NOT QM_SOURCE_ROOT)
  set(QM_SOURCE_ROOT ${PROJECT_SOURCE_DIR})
endif()

# The cores that use nothing but the standard library and src/platform: no Qt at all, so that they
# build with any C++ compiler (the mingw-w64 cross build runs their tests under Wine).
set(QM_QT_FREE_CORES qm_platform qm_link qm_database_rows qm_database qm_reading qm_resources qm_firmware qm_layouts qm_code128 qm_instrument)

# qm_core_library(NAME [SOURCES files...] [EXCLUDE regex...]) — a subsystem core: every .cpp
# directly in the folder (or the SOURCES given), less the files matching an EXCLUDE regex.
# Files named *Windows.cpp are built only for Windows, *Posix.cpp everywhere else.
# Cores may use Qt Core and Qt Gui, never Qt Widgets (checked by qm_check_core_targets); the
# cores in QM_QT_FREE_CORES may not use Qt at all.
function(qm_core_library name)
  cmake_parse_arguments(C "" "" "SOURCES;EXCLUDE" ${ARGN})
  if(C_SOURCES)
    list(TRANSFORM C_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    set(sources ${C_SOURCES})
  else()
    # Headers are listed too, so that moc always sees the QObject classes among them.
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  foreach(regex IN LISTS C_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${regex}")
  endforeach()
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "Posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "Windows\\.cpp$")
  endif()
  if(NOT sources)  # a subsystem whose first file is still to come
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "// no sources yet\n")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${QM_SOURCE_ROOT}/src)
  if(name IN_LIST QM_QT_FREE_CORES)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  endif()
  set_property(GLOBAL APPEND PROPERTY QM_CORE_TARGETS ${name})
endfunction()

# qm_ui_library(NAME [EXCLUDE regex...]) — the windows of a subsystem: every .cpp in its ui/ folder,
# less the files matching an EXCLUDE regex.
function(qm_ui_library name)
  cmake_parse_arguments(U "" "" "EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.h)
  foreach(regex IN LISTS U_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${regex}")
  endforeach()
  if(NOT sources)  # windows still to come
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "// no sources yet\n")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${QM_SOURCE_ROOT}/src)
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

# Fails when a Qt-free core's sources include a Qt header. Its Windows and POSIX files are read
# whichever system this is, so that a Qt include cannot hide in the files not built here.
function(_qm_check_no_qt_includes core)
  get_target_property(sources ${core} SOURCES)
  get_target_property(dir ${core} SOURCE_DIR)
  file(GLOB other_system_files ${dir}/*Windows.cpp ${dir}/*Posix.cpp)
  if(NOT core STREQUAL "qm_code128")
    list(APPEND sources ${other_system_files})
  endif()
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${dir}/${source})
    endif()
    if(NOT EXISTS ${source})
      continue()
    endif()
    file(STRINGS ${source} qt_includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z0-9]*|Qt[A-Za-z]*/[^>\"]*)[>\"]")
    if(qt_includes)
      list(GET qt_includes 0 first)
      message(FATAL_ERROR "core library ${core} must not use Qt, but ${source} has: ${first}")
    endif()
  endforeach()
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
      if(core IN_LIST QM_QT_FREE_CORES AND lib MATCHES "^Qt[0-9]*::|^qm_platform_qt$")
        message(FATAL_ERROR "core library ${core} links ${lib}: it must stay free of Qt")
      endif()
    endforeach()
    if(core IN_LIST QM_QT_FREE_CORES)
      _qm_check_no_qt_includes(${core})
    endif()
  endforeach()
endfunction()

# qm_test(NAME SOURCES... LIBS ...) — one GoogleTest executable registered with CTest.
# GUI tests (those linking Qt Widgets) run on the offscreen platform. In a cross build the tests
# run through CMAKE_CROSSCOMPILING_EMULATOR (Wine), both to list and to run them.
function(qm_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${QM_SOURCE_ROOT}/tests)
  target_compile_definitions(${name} PRIVATE QM_SOURCE_DIR="${QM_SOURCE_ROOT}")
  # Test names carry their executable: "test_link.FeedReport.CompletesAfter...".
  # Listing the tests starts the program (under Wine too, in a cross build): more than the default 5 s.
  # QM_EMULATOR_TEST_FILTER (tests/CMakeLists.txt) names the tests a cross build leaves out.
  set(filter "")
  if(QM_EMULATOR_TEST_FILTER)
    set(filter TEST_FILTER "${QM_EMULATOR_TEST_FILTER}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}." ${filter}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QM_SOURCE_DIR=${QM_SOURCE_ROOT}" TIMEOUT 120)
endfunction()
