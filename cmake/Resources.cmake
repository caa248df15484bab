# The processor looks for its data folder as "Resources" beside the folder that
# holds the running module. JUCE does not create it, so after every build the
# installed layout of Resources/ is copied into the VST3 bundle's Contents
# folder and beside the standalone program's folder.
function(ondrel_add_resources target)
    set(source_dir ${CMAKE_CURRENT_SOURCE_DIR}/Resources)
    set(generated_dir ${CMAKE_BINARY_DIR}/Resources)
    file(MAKE_DIRECTORY ${generated_dir}/Samples)

    if(TARGET ${target}_VST3)
        get_target_property(vst3_bundle ${target}_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
        add_custom_command(TARGET ${target}_VST3 POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E make_directory "${vst3_bundle}/Contents/Resources/Samples"
            COMMAND ${CMAKE_COMMAND} -E copy_directory "${source_dir}" "${vst3_bundle}/Contents/Resources"
            COMMAND ${CMAKE_COMMAND} -E copy_directory "${generated_dir}" "${vst3_bundle}/Contents/Resources"
            VERBATIM)
    endif()

    if(TARGET ${target}_Standalone)
        set(standalone_resources "$<TARGET_FILE_DIR:${target}_Standalone>/../Resources")
        add_custom_command(TARGET ${target}_Standalone POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E make_directory "${standalone_resources}/Samples"
            COMMAND ${CMAKE_COMMAND} -E copy_directory "${source_dir}" "${standalone_resources}"
            COMMAND ${CMAKE_COMMAND} -E copy_directory "${generated_dir}" "${standalone_resources}"
            VERBATIM)
    endif()
endfunction()
