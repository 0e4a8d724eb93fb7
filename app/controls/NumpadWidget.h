#pragma once

#include "TranslatableWidget.h"

#include <QString>
#include <QTimer>

class QLineEdit;
class QRegExpValidator;

// The dial pad: a number field above the twelve keys 1 to 9, *, 0 and #, with their keyboard
// shortcuts and a long press of 0 that types "+". To dial, the field takes digits, blanks, "-",
// "(", ")", "*", "#" and "+" and gives them normalised into a dialable number; in DTMF mode the
// field only shows the keys clicked, digits, "*" and "#". At most 100 characters either way.
class NumpadWidget : public TranslatableWidget
{
    Q_OBJECT
public:
    explicit NumpadWidget(QWidget* parent = nullptr);

    void clear();
    void setDtmfMode(bool dtmfMode);
    // The field's text as a dialable number: blanks and separators dropped; empty when it holds no
    // digit that does not directly follow a "+".
    QString dialpadText() const;
    void loadText() override;

    // The normalisation of dialpadText.
    static QString normalisedNumber(const QString& text);

signals:
    void dialpadTextChanged(QString text);
    void keyPressed(QString text);
    void makeCall();

protected slots:
    void callTextChanged(QString text);
    void buttonClicked(QString text);
    void button0pressed();
    void button0released();
    void insertPlusChar();
    void validateMakeCall();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_callText;
    bool m_dtmfMode = false;
    bool m_plusInserted = false;
    QRegExpValidator* m_dialValidator;
    QRegExpValidator* m_dtmfValidator;
    QTimer m_longPressTimer{this};
};
