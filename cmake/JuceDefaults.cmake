# Configuration shared by every target that compiles JUCE modules. The
# definitions are PUBLIC on the plug-in's shared code so that tests and
# benchmarks linking it see exactly the configuration the plug-in was built with.
function(ondrel_apply_juce_defaults target)
    target_compile_definitions(${target} PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_JACK=1
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1)
    # The band vectors pass by value only between inlined functions, so g++'s
    # notes on their calling convention say nothing about this code.
    target_compile_options(${target} PUBLIC "$<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>")
endfunction()

# g++ 12 reports many false dangling-pointer warnings inside JUCE's ListenerList,
# in the translation units of JUCE's own modules; those alone are compiled
# without the warning, so the project's own code keeps it.
function(ondrel_quiet_juce_sources)
    file(GLOB juce_sources "${JUCE_MODULES_DIR}/*/*.cpp" "${ONDREL_PATCHED_JUCE_DIR}/*/*.cpp")
    set_source_files_properties(${juce_sources} PROPERTIES
        COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>")
endfunction()

# A program that links the plug-in's shared code (tests, benchmarks) compiles
# against the same JUCE headers and configuration as the plug-in itself.
function(ondrel_link_shared_code target)
    target_link_libraries(${target} PRIVATE Ondrel)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Ondrel,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Ondrel,COMPILE_DEFINITIONS>)
endfunction()
