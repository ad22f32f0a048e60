# Programs that run at build time (qm738-tool packs the carried data and the about picture,
# qm738-docs draws the picture and the manual). A native build runs the ones it has just built.
# A cross build (Windows programs made on Linux) cannot run its own: it runs the same programs
# from a native build of the same sources, whose build folder QM_HOST_TOOLS_DIR names.
set(QM_HOST_TOOLS_DIR "" CACHE PATH "Build folder of a native build whose qm738-tool and qm738-docs run at build time (cross builds)")
if(CMAKE_CROSSCOMPILING AND NOT QM_HOST_TOOLS_DIR)
  message(FATAL_ERROR "A cross build runs qm738-tool and qm738-docs of a native build at build time: "
    "build those natively and pass that build folder as -DQM_HOST_TOOLS_DIR=...")
endif()

# qm_build_tool(VAR TARGET PATH): sets VAR to the program to run for TARGET and VAR_DEPENDS to
# what a custom command running it depends on. PATH is the program's place in a build folder,
# without a suffix (tools/qm738-tool/qm738-tool).
function(qm_build_tool var target path)
  if(QM_HOST_TOOLS_DIR)
    set(program ${QM_HOST_TOOLS_DIR}/${path})
    if(NOT EXISTS ${program})
      message(FATAL_ERROR "${program} is missing: build ${target} in ${QM_HOST_TOOLS_DIR} first")
    endif()
    set(${var} ${program} PARENT_SCOPE)
    set(${var}_DEPENDS ${program} PARENT_SCOPE)
  else()
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    set(${var}_DEPENDS ${target} PARENT_SCOPE)
  endif()
endfunction()

# GoogleTest: the installed package, or, where the system has none for this compiler (mingw-w64
# on Debian), built here from its sources (Debian's googletest package).
macro(qm_find_gtest)
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    set(QM_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, built when no GoogleTest package is found")
    if(NOT EXISTS ${QM_GTEST_SOURCE_DIR}/CMakeLists.txt)
      message(FATAL_ERROR "No GoogleTest package and no sources in ${QM_GTEST_SOURCE_DIR}")
    endif()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(${QM_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    foreach(lib gtest gtest_main gmock gmock_main)
      set_target_properties(${lib} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
      if(NOT TARGET GTest::${lib})
        add_library(GTest::${lib} ALIAS ${lib})
      endif()
    endforeach()
  endif()
endmacro()
