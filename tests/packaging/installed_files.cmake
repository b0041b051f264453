# What an install puts under its prefix, for APP_ID: the program with its conversion helper beside
# it, how desktops and software centres find it, its icon at every size of the hicolor theme, the
# "Convert to JPEG" entries of file managers' context menus, and the package's documents.
set(ICON_SIZES 16 22 24 32 48 64 128 256)
set(INSTALLED_FILES
    bin/veltria-heic-converter
    bin/veltria-convert-helper
    share/applications/${APP_ID}.desktop
    share/metainfo/${APP_ID}.metainfo.xml
    share/kio/servicemenus/${APP_ID}.desktop
    share/Thunar/sendto/${APP_ID}.desktop
    share/file-manager/actions/${APP_ID}.desktop
    share/nemo/actions/${APP_ID}.nemo_action
    share/nautilus-python/extensions/veltria_heic_converter.py
    share/doc/veltria-heic-converter/copyright
    share/doc/veltria-heic-converter/changelog.gz)
foreach(side IN LISTS ICON_SIZES)
    list(APPEND INSTALLED_FILES share/icons/hicolor/${side}x${side}/apps/veltria-heic-converter.png)
endforeach()
