# The site database against a private PostgreSQL server (skipped, with the
# reason, where none can start).

add_executable(site_batch_test ${CMAKE_CURRENT_LIST_DIR}/site_batch_test.cpp)
target_link_libraries(site_batch_test PRIVATE tally_site GTest::gtest_main)
add_test(NAME history.site_batch COMMAND site_batch_test)

foreach(name site_schema site_upload site_sender site_history_queries)
  add_executable(${name}_test ${CMAKE_CURRENT_LIST_DIR}/${name}_test.cpp)
  target_link_libraries(${name}_test PRIVATE
      tally_site tally_private_postgres tally_temp_folder GTest::gtest_main)
  add_test(NAME history.${name} COMMAND ${name}_test)
  set_tests_properties(history.${name} PROPERTIES TIMEOUT 300)
endforeach()

# [Site] Database= in the settings file.
if(TARGET tallydesk_settings)
  add_executable(site_settings_test ${CMAKE_CURRENT_LIST_DIR}/site_settings_test.cpp)
  target_link_libraries(site_settings_test PRIVATE
      tallydesk_settings tally_temp_folder GTest::gtest_main)
  target_compile_definitions(site_settings_test PRIVATE
      TALLY_SETTINGS_GOLDEN="${PROJECT_SOURCE_DIR}/tests/settings/golden/tallydesk.ini")
  add_test(NAME history.site_settings COMMAND site_settings_test)
endif()

# Two capture sessions with their machines, stores and senders at once.
if(TARGET tally_fake_device)
  add_executable(site_stations_test ${CMAKE_CURRENT_LIST_DIR}/site_stations_test.cpp)
  target_link_libraries(site_stations_test PRIVATE
      tally_site tally_private_postgres tally_fake_device tally_temp_folder GTest::gtest_main)
  add_test(NAME history.site_stations COMMAND site_stations_test)
  set_tests_properties(history.site_stations PROPERTIES TIMEOUT 300)
endif()

# A sender in a child process, killed in the middle of a send.
add_executable(site_send_child ${CMAKE_CURRENT_LIST_DIR}/site_send_child.cpp)
target_link_libraries(site_send_child PRIVATE tally_site)
add_executable(site_kill_test ${CMAKE_CURRENT_LIST_DIR}/site_kill_test.cpp)
target_link_libraries(site_kill_test PRIVATE
    tally_site tally_private_postgres tally_child_process tally_temp_folder GTest::gtest_main)
target_compile_definitions(site_kill_test PRIVATE TALLY_SEND_CHILD="$<TARGET_FILE:site_send_child>")
add_dependencies(site_kill_test site_send_child)
add_test(NAME history.site_kill COMMAND site_kill_test)
set_tests_properties(history.site_kill PROPERTIES TIMEOUT 300)

# The real main window with a site database (Qt, offscreen).
if(TALLY_BUILD_APP)
  add_executable(site_window_test site_window_test.cpp
      ${PROJECT_SOURCE_DIR}/tests/framework/qt_test_main.cpp)
  target_link_libraries(site_window_test PRIVATE
      tallydesk_window tallydesk_failure_hook tally_framework_testing tally_temp_program_location
      tally_fake_device tally_private_postgres tally_qt_wait_until GTest::gtest)
  set_target_properties(site_window_test PROPERTIES ENABLE_EXPORTS ON)
  target_compile_definitions(site_window_test PRIVATE
      TALLY_LOGO_FILE="${PROJECT_SOURCE_DIR}/app/resources/NRV_LOGO.bmp")
  add_test(NAME history.site_window COMMAND site_window_test)
  set_tests_properties(history.site_window PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8" TIMEOUT 300)
endif()
