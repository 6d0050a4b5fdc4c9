# A unity build (-DCMAKE_UNITY_BUILD=ON, as scripts/tsan configures it, or
# of the test programs alone, -DKIV_UNITY_TESTS=ON, as CI's sanitized build
# is made) compiles each folder's sources in batches, which makes a one-off build
# several times quicker. The files below give a file-local name (in an
# anonymous namespace, or static) that another file of their folder gives
# too, so they are compiled on their own. Outside a unity build the list
# has no effect.
set(KIV_UNITY_ALONE
  module/conversion/conv_base.cpp
  module/conversion/device_conv.cpp
  module/conversion/linear_conv.cpp
  module/fittings/valid_check.cpp
  module/layout/lightning_band.cpp
  module/layout/multi_line_dialog.cpp
  module/layout/support.cpp
  module/layout/through_pipe_dialog.cpp
  module/model/layout_palettes.cpp
  module/model/point_blocks.cpp
  module/takeoff/derived_tables.cpp
  module/takeoff/norm_qty_writer.cpp
  module/toolkit/layers.cpp
  platform/ui/dialog.cpp
  tests/demo/host_edits_test.cpp
  tests/demo/readme_example_test.cpp
  tests/module/fittings/fittings_e2e_test.cpp
  tests/module/layout/run_callbacks_test.cpp
  tests/module/layout/run_edit_e2e_test.cpp
  tests/module/layout/run_edit_test.cpp
  tests/module/layout/support_test.cpp
  tests/module/model/gj_definition_test.cpp
  tests/module/model/lines_to_gj_test.cpp
  tests/module/model/point_layout_test.cpp
  tests/module/model/vertical_gj_test.cpp
  tests/module/shell/no_project_e2e_test.cpp
  tests/module/shell/plugin_test.cpp
  tests/module/shell/program_locks_e2e_test.cpp
  tests/module/shell/project_e2e_test.cpp
  tests/module/shell/rebuild_commands_test.cpp
  tests/module/shell/suite_wrappers_test.cpp
  tests/module/shell/two_programs_e2e_test.cpp
  tests/module/takeoff/hand_checked_test.cpp
  tests/module/takeoff/norm_qty_test.cpp
  tests/module/takeoff/project_whole_e2e_test.cpp
  tests/module/takeoff/takeoff_e2e_test.cpp
  tests/module/toolkit/points_test.cpp
  tests/platform/cad/curve_queries_test.cpp
  tests/platform/cad/dxf_keep_test.cpp
  tests/platform/cad/dxf_repair_test.cpp
  tests/platform/cad/region_test.cpp
  tests/platform/editor/hostcmd_test.cpp
  tests/platform/os/files_test.cpp
  tests/platform/os/ini_test.cpp
  tests/platform/os/library_test.cpp
  tests/platform/suite/sibling_zeb_test.cpp
  tests/platform/suite/tolm_test.cpp)
if(NOT CMAKE_UNITY_BUILD AND NOT KIV_UNITY_TESTS)
  return()
endif()
foreach(file ${KIV_UNITY_ALONE})
  get_filename_component(folder ${file} DIRECTORY)
  get_filename_component(parent ${folder} DIRECTORY)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${file} AND NOT folder IN_LIST KIV_SKIP AND NOT parent IN_LIST KIV_SKIP)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${file} DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endforeach()
