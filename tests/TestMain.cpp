/*
 * Runs the GoogleTest suites with JUCE initialised around them: the environment creates the
 * message manager before the first test and destroys it after the last.
 */
#include <juce_events/juce_events.h>

#include "XDisplaySupport.h"

#include <gtest/gtest.h>

namespace
{
// JUCE's message manager and singletons must exist for processors and editors.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace

int main (int argc, char** argv)
{
    // Comes before RUN_ALL_TESTS, whose environment set-up is what initialises JUCE.
    XDisplaySupport::keepHeadlessRunsHeadless();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
