# Each folder of src/ is one subsystem. Its plain modules (no widgets) build the
# library <name>; the windows under <folder>/windows build <name>_windows, the
# only place that links QtWidgets (or QtPrintSupport, which brings it along).
# The layers of src/platform that have widgets keep the same rule by hand:
# printing/windows and grid/windows build printing_windows and grid_windows.
# Sources are gathered by glob so that people
# working on different files of one folder do not collide in this file.
# EXCLUDE names sub-folders that build libraries of their own.
# The sources of every subsystem compile against one of two precompiled
# headers (src/LogicPch.h, src/WindowPch.h): parsing the same Qt headers was
# half of each source's compile. Each is made once, by a target that links
# only the Qt modules every library of its kind links, so that it serves them
# all (a library may add modules of its own).
function(cashier_source_pch)
  # Written only when its text differs: a new date on every configure made
  # both placeholders compile again and their libraries link again.
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/pch.cpp
       CONTENT "// Only the precompiled header is wanted of this target.\n" @ONLY)
  add_library(logicpch STATIC ${CMAKE_CURRENT_BINARY_DIR}/pch.cpp)
  target_include_directories(logicpch PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(logicpch PRIVATE Qt6::Core Qt6::Sql Qt6::Network)
  target_precompile_headers(logicpch PRIVATE ${PROJECT_SOURCE_DIR}/src/LogicPch.h)
  add_library(windowpch STATIC ${CMAKE_CURRENT_BINARY_DIR}/pch.cpp)
  target_include_directories(windowpch PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(windowpch PRIVATE Qt6::Core Qt6::Sql Qt6::Network Qt6::Widgets Qt6::PrintSupport)
  target_precompile_headers(windowpch PRIVATE ${PROJECT_SOURCE_DIR}/src/WindowPch.h)
  set_target_properties(logicpch windowpch PROPERTIES AUTOMOC OFF AUTORCC OFF)
endfunction()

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
    target_precompile_headers(${name} REUSE_FROM logicpch)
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
    target_precompile_headers(${name}_windows REUSE_FROM windowpch)
  endif()
endfunction()

# One QtTest executable from one tst_*.cpp (a path relative to the calling
# folder), registered with CTest. Tests labelled "db" run again on PostgreSQL
# when CASHIER_TEST_PG is set.
function(cashier_test src)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(tname ${src} NAME_WE)
  # A test's class is declared in its source, which includes its moc output
  # (tst_name.moc). moc runs here on that one file, seeing only our own
  # headers: through automoc it also read Qt's headers and took two seconds a
  # test for the same output, and automoc added an empty source to compile.
  set(moc_dir ${CMAKE_CURRENT_BINARY_DIR}/${tname}_moc)
  set(moc_out ${moc_dir}/${tname}.moc)
  add_custom_command(OUTPUT ${moc_out}
    COMMAND Qt6::moc -I${PROJECT_SOURCE_DIR}/tests/support -I${PROJECT_SOURCE_DIR}/src
            -I${PROJECT_SOURCE_DIR}/tools ${src} -o ${moc_out}
    DEPENDS ${src} Qt6::moc
    COMMENT "moc ${tname}.cpp" VERBATIM)
  set_source_files_properties(${moc_out} PROPERTIES HEADER_FILE_ONLY ON)
  add_executable(${tname} ${src} ${moc_out})
  set_target_properties(${tname} PROPERTIES AUTOMOC OFF)
  target_include_directories(${tname} PRIVATE ${moc_dir})
  target_link_libraries(${tname} PRIVATE testsupport Qt6::Test ${T_LIBS})
  # See tests/CMakeLists.txt.
  target_precompile_headers(${tname} REUSE_FROM testsupport)
  target_compile_options(${tname} PRIVATE -O0 -Winvalid-pch)
  if(CASHIER_TEST_GOLD)
    target_link_options(${tname} PRIVATE -fuse-ld=gold)
  endif()
  add_test(NAME ${tname} COMMAND ${tname})
  file(READ ${src} body)
  string(FIND "${body}" "TestDb" uses_db)
  if(NOT uses_db EQUAL -1)
    set_tests_properties(${tname} PROPERTIES LABELS db)
  endif()
  # The limits catch a test that hangs, never a slow one: a long test on
  # PostgreSQL under the sanitizers, beside a full parallel run, outlasts
  # the test library's five minutes for a function and ten for a test.
  set_tests_properties(${tname} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;QTEST_FUNCTION_TIMEOUT=1200000"
    TIMEOUT 1500)
endfunction()

# Every tst_*.cpp of the calling folder, as cashier_test.
function(cashier_tests)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${tests})
    cashier_test(${src} LIBS ${T_LIBS})
  endforeach()
endfunction()
