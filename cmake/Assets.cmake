# The editor's art is drawn by the project's own generator (tools/art) at build
# time: the panel background, the toggle lamp and the manifest are embedded as
# binary data, the TEXTURE knob's filmstrip frames go into the data folder.
# The panel font is Manrope Medium from Debian's fonts-manrope, embedded under
# the name the editor loads; its licence is installed beside the samples.
set(ONDREL_PANEL_FONT /usr/share/fonts/truetype/manrope/Manrope-Medium.ttf
    CACHE FILEPATH "TrueType font embedded as the editor's panel font")
set(ONDREL_PANEL_FONT_LICENCE /usr/share/doc/fonts-manrope/copyright
    CACHE FILEPATH "Licence text of the panel font, installed into the data folder")

set(ONDREL_HERO_FRAME_COUNT 64)

function(ondrel_add_assets target)
    foreach(required ${ONDREL_PANEL_FONT} ${ONDREL_PANEL_FONT_LICENCE})
        if(NOT EXISTS ${required})
            message(FATAL_ERROR "${required} is missing: install the Debian package fonts-manrope")
        endif()
    endforeach()

    set(art_dir ${CMAKE_BINARY_DIR}/art)
    set(frames_dir ${CMAKE_BINARY_DIR}/Resources/hero_frames)
    set(fonts_dir ${CMAKE_BINARY_DIR}/Resources/fonts)
    file(MAKE_DIRECTORY ${art_dir} ${frames_dir} ${fonts_dir})

    configure_file(${ONDREL_PANEL_FONT} ${art_dir}/OutfitMedium.ttf COPYONLY)
    configure_file(${ONDREL_PANEL_FONT_LICENCE} ${fonts_dir}/OutfitMedium-LICENCE.txt COPYONLY)

    juce_add_console_app(OndrelArtGenerator PRODUCT_NAME "OndrelArtGenerator")
    file(GLOB generator_sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/tools/art/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/tools/art/*.h)
    target_sources(OndrelArtGenerator PRIVATE ${generator_sources})
    target_compile_definitions(OndrelArtGenerator PRIVATE
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_DISPLAY_SPLASH_SCREEN=0)
    target_link_libraries(OndrelArtGenerator PRIVATE
        juce::juce_graphics
        juce::juce_recommended_config_flags)

    set(embedded_art
        ${art_dir}/psd_panel.png
        ${art_dir}/pill_overlay.png
        ${art_dir}/asset-manifest.json)
    set(frame_files)
    math(EXPR last_frame "${ONDREL_HERO_FRAME_COUNT} - 1")
    foreach(frame RANGE ${last_frame})
        string(REGEX REPLACE "^([0-9])$" "0\\1" frame_number ${frame})
        list(APPEND frame_files ${frames_dir}/hero_${frame_number}.png)
    endforeach()

    add_custom_command(
        OUTPUT ${embedded_art} ${frame_files} ${art_dir}/panel_preview.png
        COMMAND OndrelArtGenerator ${art_dir} ${frames_dir} ${art_dir}/OutfitMedium.ttf
        DEPENDS OndrelArtGenerator ${art_dir}/OutfitMedium.ttf
        COMMENT "Drawing the editor's art"
        VERBATIM)
    add_custom_target(OndrelArt DEPENDS ${embedded_art} ${frame_files})

    # juce_add_binary_data insists that its inputs exist when CMake configures,
    # and its encoding step only depends on the list of names. Empty stand-ins
    # satisfy the first (dated 1970, so they never look newer than the
    # generator); the appended dependencies make the encoding wait for, and
    # follow every change of, the drawn files.
    foreach(art_file ${embedded_art})
        if(NOT EXISTS ${art_file})
            execute_process(COMMAND touch -d @0 ${art_file})
        endif()
    endforeach()
    juce_add_binary_data(OndrelBinaryData
        HEADER_NAME "BinaryData.h"
        NAMESPACE BinaryData
        SOURCES ${art_dir}/psd_panel.png ${art_dir}/pill_overlay.png
                ${art_dir}/OutfitMedium.ttf ${art_dir}/asset-manifest.json)
    add_custom_command(
        OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_OndrelBinaryData/JuceLibraryCode/BinaryData1.cpp
        APPEND
        DEPENDS ${embedded_art} ${art_dir}/OutfitMedium.ttf)
    add_dependencies(OndrelBinaryData OndrelArt)
    set_target_properties(OndrelBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)

    target_link_libraries(${target} PUBLIC OndrelBinaryData)

    # The post-build steps copy the data folder into both deliverables, so the
    # frames must be drawn before they run.
    foreach(deliverable ${target}_VST3 ${target}_Standalone)
        if(TARGET ${deliverable})
            add_dependencies(${deliverable} OndrelArt)
        endif()
    endforeach()
endfunction()
