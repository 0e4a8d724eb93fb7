#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>

// Paints a contact row: a circular avatar (with a small icon in its corner), the name with the
// search text marked, a grey number on the right followed by the count of further numbers, and an
// optional type icon at the right edge. Which role gives what is set per list (-1: not shown; the
// name and the number are always read). The look comes from the list's style-sheet properties.
// Tool tips show the model's text as written, never as markup.
class ContactListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ContactListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The text as plain text in the font, with the highlighted text marked, at the rectangle's
    // top-left corner.
    void drawText(QPainter* painter, const QString& text, const QRect& rect, const QFont& font,
                  const QColor& color) const;

    int avatarRole() const { return m_avatarRole; }
    void setAvatarRole(int role) { m_avatarRole = role; }
    int avatarDecorationRole() const { return m_avatarDecorationRole; }
    void setAvatarDecorationRole(int role) { m_avatarDecorationRole = role; }
    int displayNameTextRole() const { return m_displayNameTextRole; }
    void setDisplayNameTextRole(int role) { m_displayNameTextRole = role; }
    int preferredNumberRole() const { return m_preferredNumberRole; }
    void setPreferredNumberRole(int role) { m_preferredNumberRole = role; }
    int phoneNumbersCountRole() const { return m_phoneNumbersCountRole; }
    void setPhoneNumbersCountRole(int role) { m_phoneNumbersCountRole = role; }
    int typeDecorationRole() const { return m_typeDecorationRole; }
    void setTypeDecorationRole(int role) { m_typeDecorationRole = role; }

    QImage placeholderImage() const { return m_placeholderImage; }
    // Also takes its size in device-independent pixels for the rows' size.
    void setPlaceholderImage(const QImage& image);
    QFont nameTextFont() const { return m_nameTextFont; }
    void setNameTextFont(const QFont& font) { m_nameTextFont = font; }
    QFont extensionTextFont() const { return m_extensionTextFont; }
    void setExtensionTextFont(const QFont& font) { m_extensionTextFont = font; }

    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color) { m_textColor = color; }
    QColor extensionTextColor() const { return m_extensionTextColor; }
    void setExtensionTextColor(const QColor& color) { m_extensionTextColor = color; }
    QColor highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(const QColor& color) { m_highlightedTextColor = color; }
    QColor windowColor() const { return m_windowColor; }
    void setWindowColor(const QColor& color) { m_windowColor = color; }
    QColor highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor& color) { m_highlightColor = color; }
    QColor separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const QColor& color) { m_separatorColor = color; }

    int leftPadding() const { return m_leftPadding; }
    void setLeftPadding(int padding) { m_leftPadding = padding; }
    int rightPadding() const { return m_rightPadding; }
    void setRightPadding(int padding) { m_rightPadding = padding; }
    int topBottomPadding() const { return m_topBottomPadding; }
    void setTopBottomPadding(int padding) { m_topBottomPadding = padding; }
    int nameRightPadding() const { return m_nameRightPadding; }
    void setNameRightPadding(int padding) { m_nameRightPadding = padding; }
    // Kept for the style sheets; no drawing uses it.
    int imageTopPadding() const { return m_imageTopPadding; }
    void setImageTopPadding(int padding) { m_imageTopPadding = padding; }
    int imageRightPadding() const { return m_imageRightPadding; }
    void setImageRightPadding(int padding) { m_imageRightPadding = padding; }

    // "invisible", in any letter case, hides the avatars.
    QString imageLocationString() const { return m_imageLocationString; }
    void setImageLocationString(const QString& location) { m_imageLocationString = location; }
    QString highlightedText() const { return m_highlightedText; }
    void setHighlightedText(const QString& text) { m_highlightedText = text; }

private:
    // Draws the avatar at the content rectangle's top-left corner; its width, 0 when none is drawn.
    int drawAvatar(QPainter* painter, const QModelIndex& index, const QRect& content,
                   const QColor& text) const;

    int m_avatarRole = -1;
    int m_avatarDecorationRole = -1;
    int m_displayNameTextRole = Qt::DisplayRole;
    int m_preferredNumberRole = -1;
    int m_phoneNumbersCountRole = -1;
    int m_typeDecorationRole = -1;
    QImage m_placeholderImage;
    QSize m_placeholderSize;
    QFont m_nameTextFont;
    QFont m_extensionTextFont;
    QColor m_textColor;
    QColor m_extensionTextColor;
    QColor m_highlightedTextColor;
    QColor m_windowColor;
    QColor m_highlightColor;
    QColor m_separatorColor;
    int m_leftPadding = 2;
    int m_rightPadding = 2;
    int m_topBottomPadding = 5;
    int m_nameRightPadding = 15;
    int m_imageTopPadding = 5;
    int m_imageRightPadding = 10;
    QString m_imageLocationString;
    QString m_highlightedText;
};
