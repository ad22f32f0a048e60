# The Linux package: install rules and the CPack settings for `cpack -G DEB`
# (scripts/package.sh builds a tree, makes the .deb and checks it).
#
# Installed layout (prefix /usr in the package):
#   lib/qm738/qm738, lib/qm738/qm738-demo   the programs; the user manual lies beside them because
#   lib/qm738/QM-738使用说明书.pdf             关于 → 帮助 opens it from the program's own folder
#   bin/qm738, bin/qm738-demo               relative symbolic links to the programs (Qt resolves the
#                                           link, so the programs still find the manual)
#   bin/qm738-tool
#   lib/qm738/qm738-tool-labels.so          the tool's label module (Qt), loaded by the label commands
#   lib/qm738/qm738-tool-line               the tool's companion with the PostgreSQL client (db sync, migrate)
#   share/man/man1/qm738-tool.1             the tool's manual page
#   share/applications/qm738.desktop, qm738-demo.desktop
#   share/icons/hicolor/{48x48,128x128,256x256}/apps/qm738.png, scalable/apps/qm738.svg
#   share/doc/qm738/QM-738使用说明书.pdf      a link to the manual
#   lib/udev/rules.d/70-qm738.rules         the instrument's hidraw node for the user at the seat
#
# The programs are stripped in the install step. Stripping drops everything after the ELF sections,
# which is exactly where the build appended the carried container (cmake/CarriedData.cmake), so the
# same step appends the container again, from the same entry files, and checks that it reads back.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT TARGET qm738 OR NOT TARGET qm738-demo)
  return()
endif()

set(qm_program_dir lib/qm738)
set(qm_manual_name "QM-738使用说明书.pdf")
get_directory_property(qm_package_entries DIRECTORY ${PROJECT_SOURCE_DIR}/src/app DEFINITION qm_carried_entries)
get_directory_property(qm_package_manual DIRECTORY ${PROJECT_SOURCE_DIR}/src/app DEFINITION qm_manual_pdf)
if(NOT qm_package_entries OR NOT qm_package_manual)
  message(FATAL_ERROR "Packaging: src/app defines no carried entries or no user manual")
endif()

install(TARGETS qm738 qm738-demo RUNTIME DESTINATION ${qm_program_dir})
install(TARGETS qm738-tool RUNTIME DESTINATION bin)
install(TARGETS qm738-tool-labels LIBRARY DESTINATION ${qm_program_dir})
if(TARGET qm738-tool-line)
  install(TARGETS qm738-tool-line RUNTIME DESTINATION ${qm_program_dir})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/tools/qm738-tool/qm738-tool.1 DESTINATION share/man/man1)
install(FILES ${qm_package_manual} DESTINATION ${qm_program_dir})
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/qm738.desktop ${PROJECT_SOURCE_DIR}/data/desktop/qm738-demo.desktop
  DESTINATION share/applications)
foreach(size IN ITEMS 48 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/qm738-${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME qm738.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/desktop/qm738.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/70-qm738.rules DESTINATION lib/udev/rules.d)

# Values the install step needs from this build: the strip program, the build's qm738-tool and
# the entry files of the container.
install(CODE "set(qm_strip [[${CMAKE_STRIP}]])
set(qm_tool [[$<TARGET_FILE:qm738-tool>]])
set(qm_entries [[${qm_package_entries}]])
set(qm_program_dir [[${qm_program_dir}]])
set(qm_manual_name [[${qm_manual_name}]])")
install(CODE [=[
set(qm_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
# The tool may come from a sanitizer build; a leak report at its exit is no failure here.
set(qm_run_tool "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0 "${qm_tool}")

foreach(file IN ITEMS "bin/qm738-tool" "${qm_program_dir}/qm738-tool-labels.so" "${qm_program_dir}/qm738-tool-line"
                      "${qm_program_dir}/qm738" "${qm_program_dir}/qm738-demo")
  if(qm_strip AND EXISTS "${qm_root}/${file}")
    message(STATUS "Stripping: ${qm_root}/${file}")
    execute_process(COMMAND "${qm_strip}" --strip-unneeded "${qm_root}/${file}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${qm_strip} failed on ${qm_root}/${file}")
    endif()
  endif()
endforeach()

foreach(program IN ITEMS qm738 qm738-demo)
  set(path "${qm_root}/${qm_program_dir}/${program}")
  # Without a strip program the installed file still carries the build's container: keep it.
  if(qm_strip)
    message(STATUS "Carried data onto: ${path}")
    execute_process(COMMAND ${qm_run_tool} container append "${path}" ${qm_entries} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "qm738-tool container append failed on ${path}")
    endif()
  endif()
  execute_process(COMMAND ${qm_run_tool} container list "${path}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  list(LENGTH qm_entries expected)
  string(REGEX MATCHALL "\n" lines "${listing}")
  list(LENGTH lines found)
  if(NOT rc EQUAL 0 OR NOT found EQUAL expected)
    message(FATAL_ERROR "${path} carries no readable container of ${expected} entries after the install:\n${listing}")
  endif()

  file(MAKE_DIRECTORY "${qm_root}/bin")
  message(STATUS "Linking: ${qm_root}/bin/${program}")
  file(CREATE_LINK "../${qm_program_dir}/${program}" "${qm_root}/bin/${program}" SYMBOLIC)
endforeach()

file(MAKE_DIRECTORY "${qm_root}/share/doc/qm738")
file(CREATE_LINK "../../../${qm_program_dir}/${qm_manual_name}" "${qm_root}/share/doc/qm738/${qm_manual_name}" SYMBOLIC)
]=])

# Maintainer scripts: apply the udev rule at once to an instrument that is plugged in. Without a
# running udev (a container, a chroot) there is nothing to apply, which is no failure.
set(qm_control_dir ${PROJECT_BINARY_DIR}/package-control)
foreach(script IN ITEMS postinst postrm)
  file(CONFIGURE OUTPUT ${qm_control_dir}/${script} @ONLY CONTENT [=[#!/bin/sh
set -e
if command -v udevadm >/dev/null 2>&1; then
  udevadm control --reload-rules >/dev/null 2>&1 || true
  udevadm trigger --subsystem-match=hidraw --action=change >/dev/null 2>&1 || true
fi
exit 0
]=])
  file(CHMOD ${qm_control_dir}/${script} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(QM_PACKAGE_MAINTAINER "QM-738 developers <qm738@example.com>" CACHE STRING
  "Maintainer field of the .deb (name <address>)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qm738)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC program of the QM-738 accessory chip reader")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install step strips and then appends the container again; CPack must not strip afterwards.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; CPack indents these lines and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "qm738 finds the QM-738, a USB HID bench instrument, and shows what it
reads from the identification chip of a cable or accessory: its IDs and
serial numbers and whether it is genuine. It keeps a daily record of the
serial numbers, prints Code 128 labels on a PC printer, edits the
instrument's print layouts and updates its firmware.

qm738-demo is the same program with a virtual instrument attached;
qm738-tool is the command-line companion for scripts: the program's file
formats, labels, and the instrument itself.
A udev rule gives the user at the seat access to the instrument.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-zenhei | fonts-noto-cjk, qt6-translations-l10n, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups, pdf-viewer")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${qm_control_dir}/postinst ${qm_control_dir}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
