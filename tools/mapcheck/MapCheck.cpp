// Loads the device map that KV_DEVICE_MAP names, as the program does at
// start, and says why it cannot be used: tools/run stops with that reason
// instead of starting a program that lists no device.
// Exit 0: no map named, or it loaded; 1: it did not (the reason on stderr).
#include "kernel/api/DeviceMapStatus.h"
#include "kernel/base/Utf8Encode.h"

#include <cstdio>
#include <string>

int main()
{
    const CKString error = GetDeviceMapError();
    if (error.IsEmpty())
        return 0;
    std::string text;
    for (uint32_t i = 0; i < error.GetLength(); ++i)
        AppendUtf8(text, error[i]);
    std::fprintf(stderr, "the device map in KV_DEVICE_MAP cannot be used: %s\n", text.c_str());
    return 1;
}
