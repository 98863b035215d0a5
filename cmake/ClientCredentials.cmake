# The application's client registrations with the providers connected through the browser, one id
# and one secret each. The defaults are placeholders of the right form; a packager passes the real
# ones, e.g. -DHALVORA_GDRIVE_CLIENT_ID=... -DHALVORA_GDRIVE_CLIENT_SECRET=...
# They are compiled into the core as BuiltInCredentials.h in the build tree.
set(HALVORA_GDRIVE_CLIENT_ID "000000000000-halvoraplaceholder00000000000000.apps.googleusercontent.com"
    CACHE STRING "Google Drive OAuth client id")
set(HALVORA_GDRIVE_CLIENT_SECRET "GOCSPX-halvora-placeholder-00000000"
    CACHE STRING "Google Drive OAuth client secret")
set(HALVORA_ONEDRIVE_CLIENT_ID "00000000-0000-0000-0000-000000000000"
    CACHE STRING "OneDrive (Microsoft identity platform) application id")
set(HALVORA_ONEDRIVE_CLIENT_SECRET ""
    CACHE STRING "OneDrive client secret; empty for the public client it is registered as")
set(HALVORA_DROPBOX_CLIENT_ID "halvoraplace000" CACHE STRING "Dropbox app key")
set(HALVORA_DROPBOX_CLIENT_SECRET "halvoraplace111" CACHE STRING "Dropbox app secret")
set(HALVORA_PCLOUD_CLIENT_ID "HalvoraPlc0" CACHE STRING "pCloud OAuth client id")
set(HALVORA_PCLOUD_CLIENT_SECRET "HalvoraPlaceholderSecret0000" CACHE STRING "pCloud OAuth client secret")
set(HALVORA_YANDEX_CLIENT_ID "00000000000000000000000000000000" CACHE STRING "Yandex OAuth client id")
set(HALVORA_YANDEX_CLIENT_SECRET "0123456789abcdef0123456789abcdef" CACHE STRING "Yandex OAuth client secret")

# The values stand inside C++ string literals.
foreach(provider GDRIVE ONEDRIVE DROPBOX PCLOUD YANDEX)
    foreach(part CLIENT_ID CLIENT_SECRET)
        if(HALVORA_${provider}_${part} MATCHES "[\"\\\\\n]")
            message(FATAL_ERROR "HALVORA_${provider}_${part} must not contain a double quote, a backslash or a line break")
        endif()
    endforeach()
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/../src/auth/oauth2/BuiltInCredentials.h.in
    ${CMAKE_BINARY_DIR}/generated/auth/oauth2/BuiltInCredentials.h @ONLY)
