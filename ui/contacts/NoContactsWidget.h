#pragma once

#include "TranslatableWidget.h"

class PushButton;
class QLabel;

// The panel the contacts tab shows when its list has nothing to show: a picture and two lines
// saying why (no contacts yet, none found, or only the directory to search) and what to do.
class NoContactsWidget : public TranslatableWidget
{
    Q_OBJECT
public:
    // Follows the integration's readiness from the application object.
    explicit NoContactsWidget(QWidget* parent = nullptr);

    void loadText() override;

public slots:
    void lyncReady(bool ready);
    // The user's search text: a non-empty one means searching.
    void searchTextChanged(const QString& text);

private:
    PushButton* m_image;
    QLabel* m_mainLabel;
    QLabel* m_secondaryLabel;
    bool m_ready = false;
    bool m_searching = false;
};
