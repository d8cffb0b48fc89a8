# The site database: the station's history sent to a PostgreSQL server
# through libpq (plain C++, no Qt). scripts/bootstrap installs libpq-dev.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET GLOBAL libpq)

add_library(tally_site STATIC
    ${CMAKE_CURRENT_LIST_DIR}/history_record.h
    ${CMAKE_CURRENT_LIST_DIR}/site_connection.h ${CMAKE_CURRENT_LIST_DIR}/site_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_schema.h ${CMAKE_CURRENT_LIST_DIR}/site_schema.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_upload.h ${CMAKE_CURRENT_LIST_DIR}/site_upload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_sender.h ${CMAKE_CURRENT_LIST_DIR}/site_sender.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_history_queries.h
    ${CMAKE_CURRENT_LIST_DIR}/site_history_queries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_link.h ${CMAKE_CURRENT_LIST_DIR}/site_link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_switch_queries.h
    ${CMAKE_CURRENT_LIST_DIR}/site_switch_queries.cpp
)
target_link_libraries(tally_site PUBLIC tallydesk_history PkgConfig::LIBPQ Threads::Threads)
