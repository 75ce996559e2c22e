# Each folder of src/ is one subsystem. Its plain modules (no widgets) build the
# library <name>; the windows under <folder>/windows build <name>_windows, the
# only place that links QtWidgets (or QtPrintSupport, which brings it along).
# The layers of src/platform that have widgets keep the same rule by hand:
# printing/windows and grid/windows build printing_windows and grid_windows.
# Sources are gathered by glob so that people
# working on different files of one folder do not collide in this file.
# EXCLUDE names sub-folders that build libraries of their own.
function(cashier_subsystem name)
  cmake_parse_arguments(S "" "" "DEPS;WINDOW_DEPS;LIBS;EXCLUDE" ${ARGN})
  file(GLOB logic_src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER logic_src EXCLUDE REGEX "/windows/")
  list(FILTER logic_src EXCLUDE REGEX "/main\\.cpp$")
  foreach(sub ${S_EXCLUDE})
    list(FILTER logic_src EXCLUDE REGEX "/${sub}/")
  endforeach()
  if(logic_src)
    add_library(${name} STATIC ${logic_src})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC Qt6::Core Qt6::Sql Qt6::Network ${S_DEPS} ${S_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE Qt6::Core ${S_DEPS} ${S_LIBS})
  endif()

  file(GLOB win_src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/windows/*.qrc)
  if(win_src)
    add_library(${name}_windows STATIC ${win_src})
    target_link_libraries(${name}_windows PUBLIC ${name} Qt6::Widgets Qt6::PrintSupport ${S_WINDOW_DEPS})
  endif()
endfunction()

# One QtTest executable from one tst_*.cpp (a path relative to the calling
# folder), registered with CTest. Tests labelled "db" run again on PostgreSQL
# when CASHIER_TEST_PG is set.
function(cashier_test src)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(tname ${src} NAME_WE)
  add_executable(${tname} ${src})
  target_link_libraries(${tname} PRIVATE testsupport Qt6::Test ${T_LIBS})
  # See tests/CMakeLists.txt.
  target_precompile_headers(${tname} REUSE_FROM testsupport)
  target_compile_options(${tname} PRIVATE -O1 -Winvalid-pch)
  if(CASHIER_TEST_GOLD)
    target_link_options(${tname} PRIVATE -fuse-ld=gold)
  endif()
  add_test(NAME ${tname} COMMAND ${tname})
  file(READ ${src} body)
  string(FIND "${body}" "TestDb" uses_db)
  if(NOT uses_db EQUAL -1)
    set_tests_properties(${tname} PROPERTIES LABELS db)
  endif()
  set_tests_properties(${tname} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8"
    TIMEOUT 600)
endfunction()

# Every tst_*.cpp of the calling folder, as cashier_test.
function(cashier_tests)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${tests})
    cashier_test(${src} LIBS ${T_LIBS})
  endforeach()
endfunction()
