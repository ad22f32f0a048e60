# The data the program carries in the container appended to its own file: entries 0-2 the text
# tables of the three languages, entries 3 and 4 the ARM and MiniMCU firmware as Intel HEX text,
# all LZHUF-compressed. Without a maker's images the build makes deterministic sample firmware.
set(QM_FIRMWARE_ARM_HEX "" CACHE FILEPATH "The maker's ARM.hex to carry (empty: sample firmware)")
set(QM_FIRMWARE_MINI_HEX "" CACHE FILEPATH "The maker's MiniMCU.hex to carry (empty: sample firmware)")
set(QM_SAMPLE_FIRMWARE_SEED 738 CACHE STRING "Seed of the sample firmware")

set(QM_DATA_DIR ${PROJECT_BINARY_DIR}/data)
file(MAKE_DIRECTORY ${QM_DATA_DIR})
qm_build_tool(qm_tool qm738-tool tools/qm738-tool/qm738-tool)
# The tool may be built with sanitizers; its exit must not fail the build on a leak report.
set(qm_run_tool ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${qm_tool})

if(QM_FIRMWARE_ARM_HEX AND QM_FIRMWARE_MINI_HEX)
  set(qm_arm_hex ${QM_FIRMWARE_ARM_HEX})
  set(qm_mini_hex ${QM_FIRMWARE_MINI_HEX})
elseif(QM_FIRMWARE_ARM_HEX OR QM_FIRMWARE_MINI_HEX)
  message(FATAL_ERROR "QM_FIRMWARE_ARM_HEX and QM_FIRMWARE_MINI_HEX go together")
else()
  set(qm_arm_hex ${QM_DATA_DIR}/ARM.hex)
  set(qm_mini_hex ${QM_DATA_DIR}/MiniMCU.hex)
  add_custom_command(OUTPUT ${qm_arm_hex} ${qm_mini_hex}
    COMMAND ${qm_run_tool} firmware sample --seed ${QM_SAMPLE_FIRMWARE_SEED} --arm ${qm_arm_hex} --mini ${qm_mini_hex}
    DEPENDS ${qm_tool_DEPENDS}
    COMMENT "Sample firmware (seed ${QM_SAMPLE_FIRMWARE_SEED})")
endif()

set(qm_carried_entries "")
foreach(source IN ITEMS
    ${PROJECT_SOURCE_DIR}/data/languages/zh_CN.txt ${PROJECT_SOURCE_DIR}/data/languages/zh_TW.txt
    ${PROJECT_SOURCE_DIR}/data/languages/en.txt ${qm_arm_hex} ${qm_mini_hex})
  get_filename_component(name ${source} NAME_WE)
  set(packed ${QM_DATA_DIR}/${name}.lzh)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${qm_run_tool} lzhuf encode ${source} ${packed}
    DEPENDS ${source} ${qm_tool_DEPENDS}
    COMMENT "LZHUF ${name}")
  list(APPEND qm_carried_entries ${packed})
endforeach()
add_custom_target(qm_carried_data DEPENDS ${qm_carried_entries})

# qm_carry_data(TARGET): appends the container to the program after every link. A change of the
# data relinks the program, so the container never goes stale.
function(qm_carry_data target)
  add_dependencies(${target} qm_carried_data)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${qm_carried_entries})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${qm_run_tool} container append $<TARGET_FILE:${target}> ${qm_carried_entries}
    COMMENT "Carried data onto ${target}")
endfunction()
