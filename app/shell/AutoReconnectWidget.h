#pragma once

#include "TranslatableWidget.h"

class AutoReconnectWidgetImpl;

// The page shown while the SIP registration is lost after login: retries every 20 seconds, at once
// on request, when the network comes back or when the integration becomes ready, and reports when
// reconnecting starts and ends.
class AutoReconnectWidget : public TranslatableWidget
{
    Q_OBJECT
public:
    explicit AutoReconnectWidget(QWidget* parent = nullptr);
    ~AutoReconnectWidget() override;

    void loadText() override;

signals:
    void reconnectingChanged(bool isReconnecting);

public slots:
    void reconnectClicked();
    void reconnectNow();
    void lyncReadinessChanged(bool isReady);
    void networkOnlineStateChanged(bool isOnline);

private:
    friend class AutoReconnectWidgetImpl;
    AutoReconnectWidgetImpl* d;
};
