# Installation (binary, .desktop entry, icon, AppStream metainfo) and the .deb built by CPack.
# Names come from config/lumenvine.json, so the desktop files match the app's identifier.
file(READ ${PROJECT_SOURCE_DIR}/config/lumenvine.json lumenvine_config)
string(JSON LUMENVINE_APP_ID GET "${lumenvine_config}" identifier)
string(JSON LUMENVINE_PRODUCT_NAME GET "${lumenvine_config}" productName)
string(JSON LUMENVINE_DESCRIPTION GET "${lumenvine_config}" description)
set(LUMENVINE_APP_ID ${LUMENVINE_APP_ID} CACHE INTERNAL "The application identifier")
# English is what desktops show by default; the Chinese name and description above are
# the zh_CN translations.
set(LUMENVINE_NAME_EN "Lumenvine")
set(LUMENVINE_SUMMARY_EN "Follow the growth of your skills on a visual skill tree")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/config/lumenvine.json)

set(desktop_file ${PROJECT_BINARY_DIR}/data/${LUMENVINE_APP_ID}.desktop)
set(metainfo_file ${PROJECT_BINARY_DIR}/data/${LUMENVINE_APP_ID}.metainfo.xml)
configure_file(${PROJECT_SOURCE_DIR}/data/lumenvine.desktop.in ${desktop_file} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/lumenvine.metainfo.xml.in ${metainfo_file} @ONLY)

install(TARGETS lumenvine RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${desktop_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo_file} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/lumenvine.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${LUMENVINE_APP_ID}.svg)

set(CPACK_PACKAGE_NAME lumenvine)
set(CPACK_PACKAGE_VENDOR "Lumenvine")
set(CPACK_PACKAGE_CONTACT "Lumenvine maintainers <maintainers@lumenvine.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${LUMENVINE_SUMMARY_EN}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
# Without a CJK font the Chinese interface is drawn as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
# Only the app: libraries and tools of the build are not part of the package.
set(CPACK_COMPONENTS_ALL Unspecified)
include(CPack)
