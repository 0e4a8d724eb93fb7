#pragma once

#include <QDialog>

// The dialog of the CSV import, opened from the contacts tab's add menu. Its wizard pages are not
// built yet: it opens empty.
class CsvImportWidget : public QDialog
{
    Q_OBJECT
public:
    explicit CsvImportWidget(QWidget* parent = nullptr);
};
