#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class RoundedImage;

// The other party of a call as the call window shows it: a round avatar beside the display name
// and, below it, the number. A long name fades out at the right instead of widening the window.
// Names and numbers are shown as written, never as markup; so is the tool tip, which carries both.
class ContactCardWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ContactCardWidget(QWidget* parent = nullptr);

    // An empty picture shows the placeholder.
    void setAvatar(const QPixmap& avatar);
    QPixmap avatar() const;
    void setDisplayName(const QString& name);
    QString displayName() const;
    void setRemoteNumber(const QString& number);
    QString remoteNumber() const;

protected:
    bool event(QEvent* event) override;

private:
    void updateToolTip();

    RoundedImage* m_avatar;
    QLabel* m_displayName;
    QLabel* m_remoteNumber;
};
