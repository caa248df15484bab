#include "TextureCore.h"

void TextureCore::prepare (double coreSampleRate)
{
    sampleRate = coreSampleRate;
}

void TextureCore::reset()
{
}
