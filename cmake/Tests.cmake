# Unit tests link the plug-in's shared code, so they exercise exactly what a host loads.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB ONDREL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
add_executable(OndrelTests ${ONDREL_TEST_SOURCES})
ondrel_link_shared_code(OndrelTests)
target_link_libraries(OndrelTests PRIVATE GTest::gtest)
# The asset tests look into the data folders installed with both deliverables.
get_target_property(ONDREL_VST3_BUNDLE Ondrel_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
target_compile_definitions(OndrelTests PRIVATE
    ONDREL_VST3_RESOURCES="${ONDREL_VST3_BUNDLE}/Contents/Resources"
    ONDREL_STANDALONE_RESOURCES="$<TARGET_FILE_DIR:Ondrel_Standalone>/../Resources")
add_dependencies(OndrelTests Ondrel_VST3 Ondrel_Standalone)
# The library tests read the generated sample files where the build writes them.
add_dependencies(OndrelTests OndrelSampleLibrary)
target_compile_definitions(OndrelTests PRIVATE ONDREL_SAMPLES_FOLDER="${ONDREL_SAMPLES_FOLDER}")
gtest_discover_tests(OndrelTests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)

# The editor's menus on a virtual display: they open, close and are pictured there.
add_test(NAME EditorMenusOnXvfb
    COMMAND xvfb-run -a "$<TARGET_FILE:OndrelTests>" --gtest_filter=EditorMenusOnScreen.*)
set_tests_properties(EditorMenusOnXvfb PROPERTIES TIMEOUT 300)

# The generator makes the same bytes on every run.
add_test(NAME SampleLibraryIsDeterministic
    COMMAND ${CMAKE_COMMAND}
            -DGENERATOR=$<TARGET_FILE:OndrelSampleGenerator>
            -DREFERENCE=${ONDREL_SAMPLES_FOLDER}
            -DSCRATCH=${CMAKE_BINARY_DIR}/SampleLibraryRerun
            -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/SampleLibraryDeterminism.cmake)

# The built VST3 bundle, loaded through JUCE's own VST3 hosting. Hosting needs
# JUCE_PLUGINHOST_VST3, so this program compiles its own copy of the modules.
juce_add_console_app(OndrelHostTest PRODUCT_NAME "OndrelHostTest")
target_sources(OndrelHostTest PRIVATE
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/HostTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/FactoryTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/EditorHostTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/HeapCallCounter.cpp)
target_compile_definitions(OndrelHostTest PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    ONDREL_VST3_MODULE="$<TARGET_FILE:Ondrel_VST3>")
ondrel_use_patched_juce(OndrelHostTest)
target_link_libraries(OndrelHostTest PRIVATE
    juce::juce_audio_processors
    juce::juce_dsp
    juce::juce_recommended_config_flags
    GTest::gtest
    PkgConfig::ONDREL_CODECS)
add_dependencies(OndrelHostTest Ondrel_VST3)
gtest_discover_tests(OndrelHostTest DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)

# The editor test again with a virtual display, so every editor is put on the
# desktop and its plug-in view attached, painted and removed (what pluginval's
# editor tests do; pluginval itself is not packaged for Debian).
add_test(NAME HostedEditorOnXvfb
    COMMAND xvfb-run -a "$<TARGET_FILE:OndrelHostTest>" --gtest_filter=HostedEditor.*)
set_tests_properties(HostedEditorOnXvfb PROPERTIES TIMEOUT 300)

# The standalone program under a virtual display with JACK's dummy backend;
# it leaves a screenshot of its window in the build folder.
add_test(NAME StandaloneSmoke
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/standalone/smoke.sh
            "$<TARGET_FILE:Ondrel_Standalone>"
            "${CMAKE_BINARY_DIR}/standalone-screenshot.png")
set_tests_properties(StandaloneSmoke PROPERTIES TIMEOUT 180)

# The recorded sound of every carrier, which the sound fixture test compares against.
target_compile_definitions(OndrelTests PRIVATE
    ONDREL_SOUND_FIXTURE="${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/sound-fixture.txt")

# The unit tests once more with the C library's float functions rounding about
# one input in seven a unit in the last place the other way, as another release
# may: everything but the ...Replica suites (copies checked against the C
# library and JUCE themselves) must hold whatever the C library rounds. Its
# pictures go to a folder of their own: ctest runs the editor tests that write
# them at the same time.
add_library(RoundingShift SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/tools/RoundingShift.c)
target_link_libraries(RoundingShift PRIVATE ${CMAKE_DL_LIBS} m)
add_dependencies(OndrelTests RoundingShift)
add_test(NAME CLibraryRoundingShift COMMAND OndrelTests --gtest_filter=-*Replica*)
set_tests_properties(CLibraryRoundingShift PROPERTIES
    ENVIRONMENT "LD_PRELOAD=$<TARGET_FILE:RoundingShift>;ONDREL_SNAPSHOT_FOLDER=${CMAKE_BINARY_DIR}/editor-snapshots-rounding-shift"
    TIMEOUT 600)
