# What an install puts under its prefix, for APP_ID: the program, how desktops and software
# centres find it, its icon at every size of the hicolor theme, and the package's documents.
set(ICON_SIZES 16 22 24 32 48 64 128 256)
set(INSTALLED_FILES
    bin/veltria-heic-converter
    share/applications/${APP_ID}.desktop
    share/metainfo/${APP_ID}.metainfo.xml
    share/doc/veltria-heic-converter/copyright
    share/doc/veltria-heic-converter/changelog.gz)
foreach(side IN LISTS ICON_SIZES)
    list(APPEND INSTALLED_FILES share/icons/hicolor/${side}x${side}/apps/veltria-heic-converter.png)
endforeach()
