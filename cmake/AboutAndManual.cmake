# The about box picture and the user manual, both made at build time by qm738-docs from the texts
# kept in data/about and data/manual. Included at the end of src/app/CMakeLists.txt, after qm_app,
# qm738 and qm738-demo are defined. It defines:
#   qm738-docs       the generator (Qt Gui only, runs on the offscreen platform; the picture's
#                    description and drawing come from qm_about in src/about)
#   qm_app resources :/qm738/about/about.lzh, the picture (data/about/about.ini drawn as a 24-bit
#                    489 x 458 BMP, compressed with `qm738-tool lzhuf encode`), and
#                    :/qm738/about/about.ini, the description with the link areas and targets
#   qm_user_manual   "QM-738使用说明书.pdf" beside the programs (part of `all`; qm738 and
#                    qm738-demo depend on it)
#   test_app.UserManualPdf  a CTest case: the PDF has a page per chapter and more, and pdftotext
#                    finds every chapter title in it (in the table of contents, as a heading and
#                    in the running head)
#
# Run as a script (cmake -DQM_CHECK_PDF=... -DQM_MANUAL_SOURCE=... -P AboutAndManual.cmake), the
# file is that check.

if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND pdfinfo "${QM_CHECK_PDF}" OUTPUT_VARIABLE info RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pdfinfo cannot read ${QM_CHECK_PDF}")
  endif()
  string(REGEX MATCH "Pages: +([0-9]+)" _ "${info}")
  set(pages "${CMAKE_MATCH_1}")

  file(READ "${QM_MANUAL_SOURCE}" source)
  string(REGEX MATCHALL "<h1[^>]*>[^<]+</h1>" headings "${source}")
  set(titles "")
  foreach(heading IN LISTS headings)
    string(REGEX REPLACE "<h1[^>]*>([^<]+)</h1>" "\\1" title "${heading}")
    string(STRIP "${title}" title)
    list(APPEND titles "${title}")
  endforeach()
  list(LENGTH titles chapters)
  if(chapters EQUAL 0)
    message(FATAL_ERROR "${QM_MANUAL_SOURCE} has no <h1> chapter titles")
  endif()
  # Every chapter starts on a page of its own, after the title page.
  math(EXPR minimum "${chapters} + 1")
  if(NOT pages GREATER_EQUAL minimum)
    message(FATAL_ERROR "${pages} pages for ${chapters} chapters and the title page")
  endif()

  execute_process(COMMAND pdftotext -enc UTF-8 "${QM_CHECK_PDF}" - OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pdftotext cannot read ${QM_CHECK_PDF}")
  endif()
  string(LENGTH "${text}" full)
  foreach(title IN LISTS titles)
    string(REPLACE "${title}" "" rest "${text}")
    string(LENGTH "${rest}" left)
    string(LENGTH "${title}" size)
    math(EXPR found "(${full} - ${left}) / ${size}")
    # In the table of contents, as the heading, and in the running head of the chapter's pages.
    if(found LESS 3)
      message(FATAL_ERROR "chapter \"${title}\" found ${found} times in the PDF's text: expected in the contents, as a heading and in the running head")
    endif()
  endforeach()
  message(STATUS "${QM_CHECK_PDF}: ${pages} pages, all ${chapters} chapter titles found")
  return()
endif()

set(qm_docs_source ${PROJECT_SOURCE_DIR}/tools/qm738-docs)
# The picture's description and drawing come from qm_about (Qt Gui only): the tool links no window code.
add_executable(qm738-docs ${qm_docs_source}/main.cpp ${qm_docs_source}/ManualPdf.cpp)
target_include_directories(qm738-docs PRIVATE ${qm_docs_source})
target_link_libraries(qm738-docs PRIVATE qm_about Qt6::Gui)
# A build tool: it goes beside qm738-tool, not beside the programs.
set_target_properties(qm738-docs PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools/qm738-docs)
if(QM_HOST_TOOLS_DIR)  # a cross build runs the native build's copy instead
  set_target_properties(qm738-docs PROPERTIES EXCLUDE_FROM_ALL ON)
endif()

# Either program may be built with sanitizers; a leak report at exit must not fail the build.
qm_build_tool(qm_docs qm738-docs tools/qm738-docs/qm738-docs)
qm_build_tool(qm_tool qm738-tool tools/qm738-tool/qm738-tool)
set(qm_run_docs ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen ${qm_docs})
set(qm_run_lzhuf ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${qm_tool} lzhuf encode)

# The about picture: description -> BMP -> LZHUF, carried by qm_app with its description.
set(qm_about_description ${PROJECT_SOURCE_DIR}/data/about/about.ini)
set(qm_about_bmp ${CMAKE_CURRENT_BINARY_DIR}/about/about.bmp)
set(qm_about_lzh ${CMAKE_CURRENT_BINARY_DIR}/about/about.lzh)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/about)
add_custom_command(OUTPUT ${qm_about_bmp}
  COMMAND ${qm_run_docs} about ${qm_about_description} ${qm_about_bmp} --version ${PROJECT_VERSION}
  DEPENDS ${qm_docs_DEPENDS} ${qm_about_description}
  COMMENT "About box picture" VERBATIM)
add_custom_command(OUTPUT ${qm_about_lzh}
  COMMAND ${qm_run_lzhuf} ${qm_about_bmp} ${qm_about_lzh}
  DEPENDS ${qm_tool_DEPENDS} ${qm_about_bmp}
  COMMENT "LZHUF about picture" VERBATIM)
set_source_files_properties(${qm_about_lzh} PROPERTIES GENERATED TRUE QT_RESOURCE_ALIAS about.lzh)
set_source_files_properties(${qm_about_description} PROPERTIES QT_RESOURCE_ALIAS about.ini)
qt_add_resources(qm_app qm_about_picture PREFIX /qm738/about FILES ${qm_about_lzh} ${qm_about_description})

# The user manual: HTML text and screenshots -> PDF beside the programs.
set(qm_manual_source ${PROJECT_SOURCE_DIR}/data/manual/manual.html)
set(qm_manual_pdf "${CMAKE_CURRENT_BINARY_DIR}/QM-738使用说明书.pdf")
file(GLOB qm_manual_images CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/manual/*.png ${PROJECT_SOURCE_DIR}/docs/*.png)
add_custom_command(OUTPUT ${qm_manual_pdf}
  COMMAND ${qm_run_docs} manual ${qm_manual_source} ${qm_manual_pdf}
    --images ${PROJECT_SOURCE_DIR}/data/manual --images ${PROJECT_SOURCE_DIR}/docs --version ${PROJECT_VERSION}
  DEPENDS ${qm_docs_DEPENDS} ${qm_manual_source} ${qm_manual_images}
  COMMENT "User manual (PDF)" VERBATIM)
add_custom_target(qm_user_manual ALL DEPENDS ${qm_manual_pdf})
foreach(program IN ITEMS qm738 qm738-demo)
  if(TARGET ${program})
    add_dependencies(${program} qm_user_manual)
  endif()
endforeach()

# Tests are registered from the top directory once it has enabled testing (this directory is
# processed before it does).
set_property(GLOBAL PROPERTY QM_MANUAL_CHECK_ARGS
  -DQM_CHECK_PDF=${qm_manual_pdf} -DQM_MANUAL_SOURCE=${qm_manual_source} -P ${CMAKE_CURRENT_LIST_FILE})
function(qm_add_manual_test)
  if(QM_BUILD_TESTS)
    get_property(args GLOBAL PROPERTY QM_MANUAL_CHECK_ARGS)
    add_test(NAME test_app.UserManualPdf COMMAND ${CMAKE_COMMAND} ${args})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL qm_add_manual_test)
