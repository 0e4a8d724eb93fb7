#pragma once

#include "TranslatableWidget.h"

class QLabel;

// The progress screen shown while the core starts ("Loading...") or stops ("Stopping...").
class LoggingWidget : public TranslatableWidget
{
    Q_OBJECT
public:
    enum State
    {
        LOGGING_IN = 0,
        LOGGING_OUT = 1,
    };
    Q_ENUM(State)

    explicit LoggingWidget(State state, QWidget* parent = nullptr);

    void loadText() override;

private:
    State m_state;
    QLabel* m_label;
};
