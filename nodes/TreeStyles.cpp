#include "nodes/NodeTypes.h"

// Colours as the system gives them by default (button text black, window
// white); the Windows program draws with the live system colours.
const sTreeItemStyle* NormalTreeStyle()
{
    static const sTreeItemStyle style{0x000000, 0xFFFFFF, nullptr, 1};
    return &style;
}
const sTreeItemStyle* GreyTreeStyle()
{
    static const sTreeItemStyle style{0x787878, 0xFFFFFF, nullptr, 0};
    return &style;
}
const sTreeItemStyle* BoldTreeStyle()
{
    static const sTreeItemStyle style{0x000000, 0xFFFFFF, nullptr, 1};
    return &style;
}
