#pragma once
// The frame's commands that have nothing to do in this program: no window
// of theirs exists (document view, file preview, recovery toolbox, the
// main tool bar and its customising), no help file ships with the program,
// no array reconstructor is built, nothing is connected to. They are shown
// greyed wherever they appear, so that choosing one never looks as if it
// had worked.
#include <cstddef>
#include <cstdint>

struct sInertCommand {
    uint16_t id;
    const char* why; // for the reader of this table
};

extern const sInertCommand kInertCommands[];
extern const size_t kInertCommandCount;

bool IsInertCommand(uint32_t id);
