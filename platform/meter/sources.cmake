# The meter's sources, for the Linux platform and the Windows one alike.
set(velmora_meter_sources
  ${CMAKE_CURRENT_LIST_DIR}/meter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_meter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter_statistics.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter_calibration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter_headline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter_csv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter_chart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meter_results.cpp)
