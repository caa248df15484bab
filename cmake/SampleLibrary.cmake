# The sample carriers' WAV files are made at build time by the project's own
# generator (tools/samples), under the carrier table's file names, into the
# generated Resources/Samples folder that the post-build steps of the VST3 and
# the standalone copy into place. The generator compiles the carrier table
# itself, so the files cannot drift from the names the processor looks for. It
# reruns only when the generator (or the table it is built from) changes.
find_package(Threads REQUIRED)

file(GLOB ONDREL_SAMPLE_GENERATOR_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/tools/samples/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tools/samples/*.h)
add_executable(OndrelSampleGenerator
    ${ONDREL_SAMPLE_GENERATOR_SOURCES}
    ${CMAKE_CURRENT_SOURCE_DIR}/Source/CarrierTable.cpp)
target_include_directories(OndrelSampleGenerator PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Source)
target_link_libraries(OndrelSampleGenerator PRIVATE Threads::Threads)
# A build tool, not part of the plug-in: in a sanitizer build it runs at full
# speed and makes the same files as everywhere else.
if(ONDREL_THREAD_SANITIZER)
    target_compile_options(OndrelSampleGenerator PRIVATE -fno-sanitize=thread)
    target_link_options(OndrelSampleGenerator PRIVATE -fno-sanitize=thread)
endif()

set(ONDREL_SAMPLES_FOLDER ${CMAKE_BINARY_DIR}/Resources/Samples)
set(ONDREL_SAMPLES_STAMP ${CMAKE_BINARY_DIR}/OndrelSampleLibrary.stamp)

# The deliverables copy the generated folder after each of their links; a
# regenerated library is also copied straight into both, so a change to the
# generator alone reaches them without relinking the plug-in.
set(installed_copies)
if(TARGET Ondrel_VST3)
    get_target_property(vst3_bundle Ondrel_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
    list(APPEND installed_copies
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${vst3_bundle}/Contents/Resources/Samples"
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${ONDREL_SAMPLES_FOLDER} "${vst3_bundle}/Contents/Resources/Samples")
endif()
if(TARGET Ondrel_Standalone)
    get_target_property(standalone_folder Ondrel_Standalone RUNTIME_OUTPUT_DIRECTORY)
    list(APPEND installed_copies
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${standalone_folder}/../Resources/Samples"
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${ONDREL_SAMPLES_FOLDER} "${standalone_folder}/../Resources/Samples")
endif()

# Each run starts from an empty folder, so a renamed file leaves no stale copy.
add_custom_command(OUTPUT ${ONDREL_SAMPLES_STAMP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ONDREL_SAMPLES_FOLDER}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ONDREL_SAMPLES_FOLDER}
    COMMAND OndrelSampleGenerator ${ONDREL_SAMPLES_FOLDER}
    ${installed_copies}
    COMMAND ${CMAKE_COMMAND} -E touch ${ONDREL_SAMPLES_STAMP}
    DEPENDS OndrelSampleGenerator
    COMMENT "Generating the sample library"
    VERBATIM)
add_custom_target(OndrelSampleLibrary ALL DEPENDS ${ONDREL_SAMPLES_STAMP})

# The post-build copies of both deliverables need the files in place.
foreach(deliverable Ondrel_VST3 Ondrel_Standalone)
    if(TARGET ${deliverable})
        add_dependencies(${deliverable} OndrelSampleLibrary)
    endif()
endforeach()
