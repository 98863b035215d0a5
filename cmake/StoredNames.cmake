# The application's identifier, one of the stored names that must never change, read as
# HALVORA_APP_ID from the one header that defines them (src/base/StoredNames.h).
set(stored_names_header ${PROJECT_SOURCE_DIR}/src/base/StoredNames.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${stored_names_header})
file(STRINGS ${stored_names_header} line REGEX "kApplicationId\\[\\] = \"[^\"]+\";")
if(NOT line MATCHES "\"([^\"]+)\"")
    message(FATAL_ERROR "${stored_names_header} defines no kApplicationId: put its definition back.")
endif()
set(HALVORA_APP_ID "${CMAKE_MATCH_1}")
