/*
 * Formats the displayed name, version and title from constants kept here.
 */
#include "app/ProductInfo.h"

#include "app/TextConvert.h"

#include <cstdio>

namespace {
constexpr int kMajor = 1, kMinor = 4, kBuild = 5;
}

std::u16string GetProductName()
{
    return u"Quorvex Korvelis";
}

std::u16string GetVersionString()
{
    char buf[32];
    // The build number is padded to three digits: 5 becomes "005".
    std::snprintf(buf, sizeof buf, "%d.%d.%03d", kMajor, kMinor, kBuild);
    return U16FromAscii(buf);
}

std::u16string GetProductTitle()
{
    return GetProductName() + u" " + GetVersionString();
}
