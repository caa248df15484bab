# Runs the sample generator into a scratch folder and requires every file to
# be byte for byte the one the build wrote. Called by ctest with GENERATOR,
# REFERENCE (the build's Samples folder) and SCRATCH.
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${GENERATOR} ${SCRATCH} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the generator failed: ${status}")
endif()

file(GLOB rerun RELATIVE ${SCRATCH} ${SCRATCH}/*.wav)
file(GLOB built RELATIVE ${REFERENCE} ${REFERENCE}/*.wav)
list(LENGTH rerun rerunCount)
list(LENGTH built builtCount)
if(NOT rerunCount EQUAL builtCount OR rerunCount EQUAL 0)
    message(FATAL_ERROR "the rerun wrote ${rerunCount} files, the build ${builtCount}")
endif()

foreach(name IN LISTS rerun)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${SCRATCH}/${name}" "${REFERENCE}/${name}"
                    RESULT_VARIABLE different)
    if(different)
        message(FATAL_ERROR "\"${name}\" differs between two runs of the generator")
    endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
