# The application's client registrations with the providers connected through the browser, one id
# and one secret each. They are empty by default: a provider without a client id is signed in by the
# engine itself ("rclone authorize") under the engine's own registration, which then also refreshes
# its tokens. A packager with registrations of its own passes them, e.g.
# -DHALVORA_GDRIVE_CLIENT_ID=... -DHALVORA_GDRIVE_CLIENT_SECRET=...; a provider with a client id signs
# in through Halvora's own browser flow under that registration.
# They are compiled into the core as BuiltInCredentials.h in the build tree.
#
# One entry a provider signed in through the browser: its id (as in src/vfs/Providers.cpp) and the help
# texts of its two cache variables, HALVORA_<ID>_CLIENT_ID and HALVORA_<ID>_CLIENT_SECRET.
set(HALVORA_REGISTERED_PROVIDERS "")
macro(halvora_client_registration id id_help secret_help)
    string(TOUPPER ${id} _halvora_name)
    set(HALVORA_${_halvora_name}_CLIENT_ID "" CACHE STRING "${id_help}")
    set(HALVORA_${_halvora_name}_CLIENT_SECRET "" CACHE STRING "${secret_help}")
    list(APPEND HALVORA_REGISTERED_PROVIDERS ${id})
endmacro()
halvora_client_registration(gdrive "Google Drive OAuth client id; empty: the engine's registration"
    "Google Drive OAuth client secret")
halvora_client_registration(onedrive
    "OneDrive (Microsoft identity platform) application id; empty: the engine's registration"
    "OneDrive client secret (a confidential client's)")
halvora_client_registration(dropbox "Dropbox app key; empty: the engine's registration" "Dropbox app secret")
halvora_client_registration(pcloud "pCloud OAuth client id; empty: the engine's registration"
    "pCloud OAuth client secret")
halvora_client_registration(yandex "Yandex OAuth client id; empty: the engine's registration"
    "Yandex OAuth client secret")

# Build folders configured before the defaults became empty still hold the old placeholders, which no
# provider accepts: they are dropped, so such a build signs in through the engine as a new one does.
foreach(placeholder
        "GDRIVE_CLIENT_ID=000000000000-halvoraplaceholder00000000000000.apps.googleusercontent.com"
        "GDRIVE_CLIENT_SECRET=GOCSPX-halvora-placeholder-00000000"
        "ONEDRIVE_CLIENT_ID=00000000-0000-0000-0000-000000000000"
        "DROPBOX_CLIENT_ID=halvoraplace000" "DROPBOX_CLIENT_SECRET=halvoraplace111"
        "PCLOUD_CLIENT_ID=HalvoraPlc0" "PCLOUD_CLIENT_SECRET=HalvoraPlaceholderSecret0000"
        "YANDEX_CLIENT_ID=00000000000000000000000000000000" "YANDEX_CLIENT_SECRET=0123456789abcdef0123456789abcdef")
    string(REPLACE "=" ";" pair "${placeholder}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    if(HALVORA_${name} STREQUAL value)
        set_property(CACHE HALVORA_${name} PROPERTY VALUE "")
    endif()
endforeach()

# rclone refreshes a OneDrive remote whose client_secret is empty by sending a secret of its own next to
# our client id, which Microsoft refuses from a public client: every drive would fail at its first
# refresh. A OneDrive registration must be a confidential client.
if(NOT HALVORA_ONEDRIVE_CLIENT_ID STREQUAL "" AND HALVORA_ONEDRIVE_CLIENT_SECRET STREQUAL "")
    message(FATAL_ERROR "HALVORA_ONEDRIVE_CLIENT_ID is set but HALVORA_ONEDRIVE_CLIENT_SECRET is empty. rclone "
        "refreshes a OneDrive remote without a secret by sending its own secret with this client id, which "
        "Microsoft refuses, so every OneDrive drive would stop at its first token refresh. Register OneDrive as a "
        "confidential client and pass its secret, or leave HALVORA_ONEDRIVE_CLIENT_ID empty to sign in under "
        "rclone's own registration.")
endif()

# The values stand inside C++ string literals: one row a provider of the table the core reads.
set(HALVORA_BUILT_IN_CREDENTIALS "")
foreach(id IN LISTS HALVORA_REGISTERED_PROVIDERS)
    string(TOUPPER ${id} name)
    foreach(part CLIENT_ID CLIENT_SECRET)
        if(HALVORA_${name}_${part} MATCHES "[\"\\\\\n]")
            message(FATAL_ERROR "HALVORA_${name}_${part} must not contain a double quote, a backslash or a line break")
        endif()
    endforeach()
    string(APPEND HALVORA_BUILT_IN_CREDENTIALS
        " \\\n    {u\"${id}\", u\"${HALVORA_${name}_CLIENT_ID}\", u\"${HALVORA_${name}_CLIENT_SECRET}\"},")
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/../src/auth/oauth2/BuiltInCredentials.h.in
    ${CMAKE_BINARY_DIR}/generated/auth/oauth2/BuiltInCredentials.h @ONLY)
