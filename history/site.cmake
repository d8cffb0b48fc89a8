# The site database: the station's history sent to a PostgreSQL server
# through libpq (plain C++, no Qt). Left out, with a note, where libpq's
# headers are missing (scripts/bootstrap installs libpq-dev).
find_package(PkgConfig)
if(PkgConfig_FOUND)
  pkg_check_modules(LIBPQ IMPORTED_TARGET GLOBAL libpq)
endif()
if(NOT TARGET PkgConfig::LIBPQ)
  message(STATUS "libpq not found: the site database is not built")
  return()
endif()

add_library(tally_site STATIC
    ${CMAKE_CURRENT_LIST_DIR}/history_record.h
    ${CMAKE_CURRENT_LIST_DIR}/site_connection.h ${CMAKE_CURRENT_LIST_DIR}/site_connection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_schema.h ${CMAKE_CURRENT_LIST_DIR}/site_schema.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_upload.h ${CMAKE_CURRENT_LIST_DIR}/site_upload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_sender.h ${CMAKE_CURRENT_LIST_DIR}/site_sender.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_history_queries.h
    ${CMAKE_CURRENT_LIST_DIR}/site_history_queries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/site_link.h ${CMAKE_CURRENT_LIST_DIR}/site_link.cpp
)
target_link_libraries(tally_site PUBLIC tallydesk_history PkgConfig::LIBPQ Threads::Threads)
