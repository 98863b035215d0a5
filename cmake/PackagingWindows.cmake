# Install rules and the Windows installer (cpack -G NSIS, or -G WIX with the WiX Toolset 3, in the
# build folder). The application takes the folder of its executable as its resource folder: the
# drive icons and the notifications' pictures go to icons\ beside it, the engine to
# binaries\Halvora-Engine.exe, and Qt's libraries, plug-ins and WebEngine process beside it through
# Qt's deployment script (windeployqt).
set(HALVORA_VENDOR "Halvora Software" CACHE STRING "Who makes Halvora and holds its copyright")
set(HALVORA_ENGINE_EXE "" CACHE FILEPATH
    "The rclone build for Windows (x86_64) that is shipped as binaries\\Halvora-Engine.exe")
set(HALVORA_WIX_UPGRADE_GUID "6F1C2D4E-8B0A-4C57-9E3B-2A7D5C1F4B90" CACHE STRING
    "The WiX package's upgrade code; it must never change between releases")

set(bin_dir bin)
install(TARGETS halvora RUNTIME DESTINATION ${bin_dir})
# The dashboard beside the core, where the core looks for it.
install(TARGETS halvora-dashboard RUNTIME DESTINATION ${bin_dir})
include(${CMAKE_CURRENT_LIST_DIR}/RuntimeIcons.cmake)
install(FILES ${HALVORA_RUNTIME_ICONS} DESTINATION ${bin_dir}/icons)
if(HALVORA_ENGINE_EXE)
    install(PROGRAMS ${HALVORA_ENGINE_EXE} DESTINATION ${bin_dir}/binaries RENAME Halvora-Engine.exe)
else()
    message(WARNING "HALVORA_ENGINE_EXE is not set: the package will have no engine and mount nothing. "
                    "Pass -DHALVORA_ENGINE_EXE=C:\\path\\to\\rclone.exe.")
endif()
qt_generate_deploy_app_script(TARGET halvora OUTPUT_SCRIPT halvora_deploy NO_TRANSLATIONS)
install(SCRIPT ${halvora_deploy})
# The web engine and what it needs are the dashboard's alone.
qt_generate_deploy_app_script(TARGET halvora-dashboard OUTPUT_SCRIPT dashboard_deploy NO_TRANSLATIONS)
install(SCRIPT ${dashboard_deploy})
# The compiler's C++ runtime (MSVC's redistributable DLLs) beside the executable, so that Halvora
# runs where no Visual C++ redistributable was ever installed.
set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${bin_dir})
include(InstallRequiredSystemLibraries)

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Halvora)
set(CPACK_PACKAGE_VENDOR "${HALVORA_VENDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Cloud storage accounts as local drives")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Halvora)
set(CPACK_PACKAGE_EXECUTABLES halvora Halvora)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME ${bin_dir}\\\\halvora.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A running engine cannot be replaced or removed, and it outlives Halvora: before the files are
# replaced (an upgrade) or removed, the running Halvora is asked to quit, which unmounts every drive
# after its uploads, and whatever of the user's is left running then is ended. "halvora.exe --quit"
# waits for that, within its own limit, and shows no window.
# (Four backslashes here are one in the NSIS script.)
set(halvora_nsis_stop
    "IfFileExists '$INSTDIR\\\\${bin_dir}\\\\halvora.exe' 0 halvora_stopped"
    "nsExec::Exec '\"$INSTDIR\\\\${bin_dir}\\\\halvora.exe\" --quit'"
    "Pop $0"
    "halvora_stopped:"
    "ReadEnvStr $1 USERNAME"
    "nsExec::Exec 'taskkill /F /IM Halvora-Engine.exe /FI \"USERNAME eq $1\"'"
    "Pop $0"
    "nsExec::Exec 'taskkill /F /IM halvora.exe /FI \"USERNAME eq $1\"'"
    "Pop $0"
    "nsExec::Exec 'taskkill /F /IM halvora-dashboard.exe /FI \"USERNAME eq $1\"'"
    "Pop $0")
string(JOIN "\n" halvora_nsis_stop ${halvora_nsis_stop})
set(CPACK_NSIS_EXTRA_PREINSTALL_COMMANDS "${halvora_nsis_stop}")
# What Halvora wrote for itself under HKCU that outlives it: the AppUserModelID its toasts name, the
# start-at-login Run value (named "Halvora") and its switch, and the name and icon of each drive letter
# whose icon is one of this installation's (a letter's keys that name another program's icon stay).
set(halvora_run_key "Software\\\\Microsoft\\\\Windows\\\\CurrentVersion")
set(halvora_nsis_forget
    "DeleteRegKey HKCU 'Software\\\\Classes\\\\AppUserModelId\\\\${HALVORA_APP_ID}'"
    "DeleteRegValue HKCU '${halvora_run_key}\\\\Run' 'Halvora'"
    "DeleteRegValue HKCU '${halvora_run_key}\\\\Explorer\\\\StartupApproved\\\\Run' 'Halvora'"
    "StrCpy $1 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'"
    "StrLen $4 '$INSTDIR\\\\'"
    "halvora_next_letter:"
    "StrCpy $2 $1 1"
    "StrCmp $2 '' halvora_letters_done"
    "StrCpy $1 $1 '' 1"
    "ReadRegStr $3 HKCU '${halvora_run_key}\\\\Explorer\\\\DriveIcons\\\\$2\\\\DefaultIcon' ''"
    "StrCpy $3 $3 $4"
    "StrCmp $3 '$INSTDIR\\\\' 0 halvora_next_letter"
    "DeleteRegKey HKCU '${halvora_run_key}\\\\Explorer\\\\DriveIcons\\\\$2'"
    "DeleteRegKey HKCU 'Software\\\\Classes\\\\Applications\\\\Explorer.exe\\\\Drives\\\\$2'"
    "Goto halvora_next_letter"
    "halvora_letters_done:")
string(JOIN "\n" halvora_nsis_forget ${halvora_nsis_forget})
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "${halvora_nsis_stop}\n${halvora_nsis_forget}")
set(CPACK_WIX_UPGRADE_GUID ${HALVORA_WIX_UPGRADE_GUID})
set(CPACK_WIX_PRODUCT_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)
include(CPack)
