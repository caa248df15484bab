// Reads the built module's VST3 factory directly, as any host does first.
#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

namespace
{
using GetFactory = Steinberg::IPluginFactory* (*) ();
using ModuleEntry = bool (*) (void*);
using ModuleExit = bool (*) ();

struct ExpectedClass
{
    const char* category;
    Steinberg::uint32 id[2]; // the first two 32-bit words of the class ID; the rest is "ClvnOndr"
};

// JUCE's wrapper derives each ID from the manufacturer and plug-in codes, so
// these must never change for hosts to recognise saved projects.
constexpr ExpectedClass expectedClasses[] {
    { "Audio Module Class", { 0xABCDEF01u, 0x9182FAEBu } },
    { "Component Controller Class", { 0xABCDEF01u, 0x1234ABCDu } },
};

Steinberg::uint32 wordOf (const Steinberg::TUID cid, int word)
{
    // The SDK keeps IDs in the byte order of the platform's FUID: on Linux, big-endian words.
    const auto* bytes = reinterpret_cast<const unsigned char*> (cid) + 4 * word;
    return (Steinberg::uint32) bytes[0] << 24 | (Steinberg::uint32) bytes[1] << 16
           | (Steinberg::uint32) bytes[2] << 8 | (Steinberg::uint32) bytes[3];
}
} // namespace

TEST (Vst3Factory, ListsTheProcessorAndControllerOfCalverine)
{
    void* module = dlopen (ONDREL_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();

    auto entry = reinterpret_cast<ModuleEntry> (dlsym (module, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExit> (dlsym (module, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    ASSERT_NE (entry, nullptr);
    ASSERT_NE (exit, nullptr);
    ASSERT_NE (getFactory, nullptr);
    ASSERT_TRUE (entry (module));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Calverine");
    EXPECT_EQ (info.flags & Steinberg::PFactoryInfo::kUnicode, Steinberg::PFactoryInfo::kUnicode);

    ASSERT_EQ (factory->countClasses(), (Steinberg::int32) std::size (expectedClasses));
    for (int i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo classInfo;
        ASSERT_EQ (factory->getClassInfo (i, &classInfo), Steinberg::kResultOk);
        const auto& expected = expectedClasses[i];
        EXPECT_STREQ (classInfo.category, expected.category);
        EXPECT_STREQ (classInfo.name, "Ondrel");
        EXPECT_EQ (classInfo.cardinality, Steinberg::PClassInfo::kManyInstances);
        EXPECT_EQ (wordOf (classInfo.cid, 0), expected.id[0]) << expected.category;
        EXPECT_EQ (wordOf (classInfo.cid, 1), expected.id[1]) << expected.category;
        EXPECT_EQ (std::memcmp (classInfo.cid + 8, "ClvnOndr", 8), 0) << expected.category;
    }

    factory->release();
    EXPECT_TRUE (exit());
    dlclose (module);
}
