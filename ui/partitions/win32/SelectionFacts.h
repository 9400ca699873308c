#pragma once
// The facts the view's menu and buttons are decided by, read from a node.
// The caller holds the kernel lock and knows the node lives.
#include "ui/partitions/ViewCommands.h"

class CNode;
class CNodeDevice;

namespace partview {

sSelectionFacts ReadSelectionFacts(CNode* node);
// The device a node lies on: itself, a partition's device, a drive's, a
// found partition's; null for anything else.
CNodeDevice* DeviceOf(CNode* node);

} // namespace partview
