# JUCE 7.0.5's VST3 wrapper copies each bus's channel mapping, which owns a
# std::vector, by value in ClientBufferMapperData (juce_VST3Common.h,
# "const auto mapping = map[busIndex];"): a heap allocation and a free on the
# audio thread in every processed block. Later JUCE versions take a reference.
#
# Ondrel builds the juce_audio_processors module from a copy made at configure
# time with that one line taking a reference; every other module, and the rest of
# the build, use Debian's JUCE as installed. A target that compiles JUCE code
# must call ondrel_use_patched_juce, so that <juce_audio_processors/...> resolves
# to the copy in every translation unit.
set(ONDREL_PATCHED_JUCE_DIR "${CMAKE_BINARY_DIR}/patched-juce")

function(ondrel_patch_juce_audio_processors)
    set(original "${JUCE_MODULES_DIR}/juce_audio_processors")
    set(copy "${ONDREL_PATCHED_JUCE_DIR}/juce_audio_processors")
    set(header "${copy}/format_types/juce_VST3Common.h")
    set(marker "${ONDREL_PATCHED_JUCE_DIR}/juce_audio_processors.patched")

    # Copied and patched once per build folder and JUCE version, so that
    # reconfiguring rebuilds nothing.
    file(SHA256 "${original}/format_types/juce_VST3Common.h" common_hash)
    file(SHA256 "${original}/juce_audio_processors.h" module_hash)
    set(stamp "${original} ${common_hash} ${module_hash}\n")
    set(recorded "")
    if(EXISTS "${marker}")
        file(READ "${marker}" recorded)
    endif()
    if(NOT recorded STREQUAL stamp)
        file(REMOVE_RECURSE "${copy}")
        file(COPY "${original}" DESTINATION "${ONDREL_PATCHED_JUCE_DIR}")
        file(READ "${header}" text)
        set(unpatched "const auto mapping = map[busIndex];")
        string(FIND "${text}" "${unpatched}" position)
        if(position EQUAL -1)
            message(FATAL_ERROR "juce_VST3Common.h no longer holds '${unpatched}'; check whether the patch is still needed")
        endif()
        string(REPLACE "${unpatched}" "const auto& mapping = map[busIndex];" text "${text}")
        file(WRITE "${header}" "${text}")
        file(WRITE "${marker}" "${stamp}")
    endif()

    get_target_property(sources juce_audio_processors INTERFACE_SOURCES)
    string(REPLACE "${original}/" "${copy}/" sources "${sources}")
    set_target_properties(juce_audio_processors PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

function(ondrel_use_patched_juce target)
    target_include_directories(${target} BEFORE PRIVATE "${ONDREL_PATCHED_JUCE_DIR}")
endfunction()
