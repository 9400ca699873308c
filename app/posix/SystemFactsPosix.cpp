// The host build reports the system wine reports by default: Windows 10 on
// a 64-bit machine.
#include "app/SystemInfo.h"

#include <thread>

sSystemFacts SystemInfo::ReadFacts()
{
    sSystemFacts f;
    f.versionRead = true;
    f.extended = true;
    f.major = 10;
    f.minor = 0;
    f.build = 19045;
    f.platformId = 2;
    f.productType = 1;
    f.nativeArchitecture = 9;
    f.architecture = 9;
    f.processors = std::thread::hardware_concurrency();
    return f;
}
