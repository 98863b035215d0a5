# What the application reads at run time from its icons folder, on every platform: the
# notifications' picture and, per provider, the drive icon (.ico) and the notification picture (.png).
# A provider's icons are the .ico files beside the application's own icon.ico, each with its .png.
set(HALVORA_RUNTIME_ICONS ${PROJECT_SOURCE_DIR}/icons/128x128.png ${PROJECT_SOURCE_DIR}/icons/icon.ico)
file(GLOB provider_icons CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/icons/*.ico)
list(REMOVE_ITEM provider_icons ${PROJECT_SOURCE_DIR}/icons/icon.ico)
foreach(icon IN LISTS provider_icons)
    string(REGEX REPLACE "\\.ico$" ".png" picture ${icon})
    list(APPEND HALVORA_RUNTIME_ICONS ${icon} ${picture})
endforeach()
