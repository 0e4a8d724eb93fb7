#pragma once

#include "TranslatableWidget.h"

class QButtonGroup;
class QStackedWidget;
class QToolButton;

// The screen the user works with while logged in: a bar switching between the contacts tab and
// the calls tab, and the status bar below them. Both tabs are still empty.
class LoggedInWidget : public TranslatableWidget
{
    Q_OBJECT
public:
    explicit LoggedInWidget(QWidget* parent = nullptr);

    void loadText() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QButtonGroup* m_tabGroup;
    QStackedWidget* m_contentArea;
    QToolButton* m_contactsTabButton;
    QToolButton* m_callsTabButton;
};
