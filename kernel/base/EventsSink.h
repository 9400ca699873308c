#pragma once
// The kernel-wide Events sink: null until Root::Open installs the
// application's sink, cleared again by the root's destructor. Every kernel
// call into the sink is skipped while it is null, so a kernel operation
// started without a sink runs silently and never asks.
class Events;

Events* GetKernelEvents();
void SetKernelEvents(Events* sink);
