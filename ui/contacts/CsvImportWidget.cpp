#include "CsvImportWidget.h"

CsvImportWidget::CsvImportWidget(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("csvImportWidget"));
}
