# cmake -DBUILD=<build dir> -DPREFIX=<empty dir> -DAPP_ID=<identifier> -P install_check.cmake
# `cmake --install` puts the app, its desktop entry, icon and metainfo where desktops look.
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()
foreach(file bin/lumenvine
             share/applications/${APP_ID}.desktop
             share/icons/hicolor/scalable/apps/${APP_ID}.svg
             share/metainfo/${APP_ID}.metainfo.xml)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
file(READ ${PREFIX}/share/applications/${APP_ID}.desktop entry)
# English by default, Chinese for zh_CN.
foreach(line "Exec=lumenvine" "Icon=${APP_ID}" "Name=Lumenvine" "Name[zh_CN]=星枝录" "Type=Application"
             "Comment[zh_CN]=星枝录 - 可视化技能成长路径" "Keywords[zh_CN]=技能;学习;进度;成长;")
    string(FIND "${entry}" "${line}\n" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "the desktop entry lacks ${line}")
    endif()
endforeach()
file(READ ${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml metainfo)
string(FIND "${metainfo}" "<launchable type=\"desktop-id\">${APP_ID}.desktop</launchable>" found)
if(found EQUAL -1)
    message(FATAL_ERROR "the metainfo does not launch the desktop entry")
endif()
foreach(element "<name>Lumenvine</name>" "<name xml:lang=\"zh_CN\">星枝录</name>"
                "<summary xml:lang=\"zh_CN\">星枝录 - 可视化技能成长路径</summary>"
                "<keyword xml:lang=\"zh_CN\">技能</keyword>")
    string(FIND "${metainfo}" "${element}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "the metainfo lacks ${element}")
    endif()
endforeach()
find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/share/applications/${APP_ID}.desktop
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "desktop-file-validate rejects the entry")
    endif()
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
    execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic
                            ${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "appstreamcli validate rejects the metainfo")
    endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
