#pragma once
// What the command threads of this family share: their frame and the count
// of the targets still there.
#include "app/CommandBase.h"

#include <cstdint>
#include <functional>
#include <vector>

class CMultiContext;
class CNode;
#include <string>

class CMultiContext;
class Root;
struct sNodeGeometry;

// RunCommandFrame (app/CommandBase.h) with the ending exception reported on
// the command and the command's own events monitor.
uint32_t RunCommandFrame(CCommandOptions& command, const char16_t* unknownError,
                         const std::function<uint32_t()>& body) noexcept;

// The targets that still exist (looked up under the kernel lock).
int32_t CountLiveTargets(const CMultiContext& targets);

// Tells the views that the nodes are about to be replaced, closes the hex
// editor's node and clears the selection and the views (a command that
// changes its targets does so before its progress opens). Sent outside
// the kernel lock: the views read the nodes under it.
void SendViewsReset(const std::vector<CNode*>& nodes);
// The open kernel for the commands that work on the kernel itself rather
// than on a node (null while it is closed); the program installs where it
// comes from. Callers hold the kernel lock. Returns the previous source.
using KernelSource = Root* (*)();
KernelSource SetKernelSource(KernelSource source);
Root* CommandKernel();

// The geometry rows of a command report (LBA mode, cylinders, tracks per
// cylinder, sectors per track, bytes per sector), each label after the
// indent and the value right-aligned in 20 columns.
std::u16string GeometryRows(const sNodeGeometry& geometry, const std::u16string& indent);
