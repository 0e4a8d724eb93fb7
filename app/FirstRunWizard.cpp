#include "FirstRunWizard.h"

#include <QSettings>

FirstRunWizard::FirstRunWizard(QWidget* parent) : QDialog(parent) {}

bool FirstRunWizard::isEulaAccepted(QSettings&)
{
    return true;
}

bool FirstRunWizard::applySettings(QSettings&)
{
    return false;
}

void FirstRunWizard::commitToSettings(QSettings&) {}

int FirstRunWizard::exec()
{
    return QDialog::Rejected;
}
