# A second build of the unit tests under ThreadSanitizer proves the hand-over
# between the audio thread and the render worker. Everything, JUCE included, is
# compiled with it, so the option belongs in a build folder of its own.
option(ONDREL_THREAD_SANITIZER "Compile and link everything with ThreadSanitizer" OFF)
if(ONDREL_THREAD_SANITIZER)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    # The AVX2 copies are chosen by IFUNC resolvers, which the dynamic loader
    # runs before the sanitizer's runtime is up; instrumented, they crash at start.
    set(ONDREL_BASELINE_ONLY ON)
endif()
