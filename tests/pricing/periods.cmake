# Tests of the time-period stage and of the price-inquiry window.
target_link_libraries(tst_periodstage PRIVATE pricing app)
target_link_libraries(tst_multitime_window PRIVATE pricing_windows app Qt6::Widgets)
