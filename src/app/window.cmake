# The main window, its widgets and the kestrelbay program.
if(KB_WITH_QT)
    add_library(kb_window STATIC
        FinalCropPreview.cpp
        KestrelbayApp.cpp
        MainWindow.cpp
        PictureInput.cpp
        PreviewPane.cpp
        StartOptions.cpp
        StatusIcons.cpp
        ToneControls.cpp
        WindowWidgets.cpp)
    target_link_libraries(kb_window
        PUBLIC kb_app_state kb_app_ui kb_send_ui Qt6::Widgets
        PRIVATE kb_template)
    target_compile_definitions(kb_window PRIVATE KB_VERSION="${PROJECT_VERSION}")
    # The icon the desktop entry names, also for a program that is not installed.
    set(icon "${PROJECT_SOURCE_DIR}/packaging/kestrelbay.png")
    set_source_files_properties("${icon}" PROPERTIES QT_RESOURCE_ALIAS kestrelbay.png)
    qt_add_resources(kb_window kb_window_icon PREFIX /icons FILES "${icon}")

    add_executable(kestrelbay main.cpp)
    # The templates are added after this folder; link them once they exist.
    target_link_libraries(kestrelbay PRIVATE kb_window $<TARGET_NAME_IF_EXISTS:kb_resources>)
endif()
