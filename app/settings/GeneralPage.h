#pragma once

#include "ConfigurationPage.h"

class QButtonGroup;
class QComboBox;
class QLabel;

// The "General" page, always shown: the interface language among the translations of the
// current operating company, and one of four font sizes. Both take effect when the dialog is
// saved.
class GeneralPage : public ConfigurationPage
{
    Q_OBJECT
public:
    explicit GeneralPage(QWidget* parent = nullptr);

    void loadText();
    bool savePage() override;
    void loadPage() override;

private:
    QLabel* m_languageLabel;
    QComboBox* m_languages;
    QLabel* m_fontSizeLabel;
    QButtonGroup* m_fontSizes;
};
