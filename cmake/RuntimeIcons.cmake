# What the application reads at run time from its icons folder, on every platform: the
# notifications' picture and, per provider, the drive icon (.ico) and the notification picture (.png).
set(HALVORA_RUNTIME_ICONS ${PROJECT_SOURCE_DIR}/icons/128x128.png ${PROJECT_SOURCE_DIR}/icons/icon.ico)
foreach(provider gdrive onedrive dropbox mega pcloud yandex)
    list(APPEND HALVORA_RUNTIME_ICONS ${PROJECT_SOURCE_DIR}/icons/${provider}.ico
         ${PROJECT_SOURCE_DIR}/icons/${provider}.png)
endforeach()
