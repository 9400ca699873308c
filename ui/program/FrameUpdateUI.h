#pragma once
// CFrameUpdateUI: the frame's command-state table as the nodes see it
// (CUpdateUIBase): a selected node sets the enabling, check marks, texts
// and default items of its commands through it.
#include "framework/UpdateUI.h"
#include "nodes/NodeUI.h"
#include "ui/controls/WideString.h"

class CFrameUpdateUI : public CUpdateUIBase {
public:
    explicit CFrameUpdateUI(CUpdateUI& ui) : m_ui(ui) {}

    void UIEnable(uint32_t command, bool enabled) override { m_ui.UIEnable(command, enabled); }
    void UISetCheck(uint32_t command, int32_t check) override { m_ui.UISetCheck(command, check != 0); }
    void UISetText(uint32_t command, const std::u16string& text) override
    {
        m_ui.UISetText(command, ToWide(text));
    }
    void UISetDefault(uint32_t command, bool isDefault) override { m_ui.UISetDefault(command, isDefault); }
    void UIUpdateToolBar(bool force) override { m_ui.UIUpdateToolBar(force); }

private:
    CUpdateUI& m_ui;
};
