# The time-period stage of the repricing and the price-inquiry window
# frmMulti_Time. Included by this folder's CMakeLists.txt after the pricing
# targets exist; adds the files that the folder's glob did not already take.
set(_periods_logic ${CMAKE_CURRENT_LIST_DIR}/PeriodStage.h ${CMAKE_CURRENT_LIST_DIR}/PeriodStage.cpp)
set(_periods_windows ${CMAKE_CURRENT_LIST_DIR}/windows/frmMulti_Time.h
                     ${CMAKE_CURRENT_LIST_DIR}/windows/frmMulti_Time.cpp)

function(_periods_add target)
  get_target_property(have ${target} SOURCES)
  foreach(f ${ARGN})
    if(NOT f IN_LIST have)
      target_sources(${target} PRIVATE ${f})
    endif()
  endforeach()
endfunction()

_periods_add(pricing ${_periods_logic})
target_link_libraries(pricing PUBLIC core)
if(NOT TARGET pricing_windows)
  add_library(pricing_windows STATIC)
  target_link_libraries(pricing_windows PUBLIC pricing Qt6::Widgets)
endif()
_periods_add(pricing_windows ${_periods_windows})
