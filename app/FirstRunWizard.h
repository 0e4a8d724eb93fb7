#pragma once

#include <QDialog>

class QSettings;

// The first-run wizard. Until its pages come, the terms count as accepted, no stored choice can
// be applied and the dialog is rejected when run.
class FirstRunWizard : public QDialog
{
    Q_OBJECT
public:
    explicit FirstRunWizard(QWidget* parent = nullptr);

    static bool isEulaAccepted(QSettings& settings);
    static bool applySettings(QSettings& settings);
    void commitToSettings(QSettings& settings);

    int exec() override;
};
