#include "kernel/devices/ArrayFactory.h"

namespace {

ArrayFactory g_factory = nullptr;

} // namespace

CKDevice* CreateArrayDevice(const sArraySource& source) { return g_factory ? g_factory(source) : nullptr; }

void SetArrayFactory(ArrayFactory factory) { g_factory = factory; }
