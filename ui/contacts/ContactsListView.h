#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QListView>
#include <QString>

class ContactListDelegate;
class ContactsListViewPrivate;

// The list of contacts, search results, transfer targets and calls: rows of one size painted by a
// ContactListDelegate, scrolled by pixel. Its properties are the delegate's look, set by the style
// sheets.
class ContactsListView : public QListView
{
    Q_OBJECT
    Q_PROPERTY(QImage placeholderImage READ placeholderImage WRITE setPlaceholderImage)
    Q_PROPERTY(QFont nameTextFont READ nameTextFont WRITE setNameTextFont)
    Q_PROPERTY(QFont extensionTextFont READ extensionTextFont WRITE setExtensionTextFont)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(QColor extensionTextColor READ extensionTextColor WRITE setExtensionTextColor)
    Q_PROPERTY(QColor highlightedTextColor READ highlightedTextColor WRITE setHighlightedTextColor)
    Q_PROPERTY(QColor windowColor READ windowColor WRITE setWindowColor)
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor)
    Q_PROPERTY(QColor separatorColor READ separatorColor WRITE setSeparatorColor)
    Q_PROPERTY(int leftPadding READ leftPadding WRITE setLeftPadding)
    Q_PROPERTY(int rightPadding READ rightPadding WRITE setRightPadding)
    Q_PROPERTY(int topBottomPadding READ topBottomPadding WRITE setTopBottomPadding)
    Q_PROPERTY(int nameRightPadding READ nameRightPadding WRITE setNameRightPadding)
    Q_PROPERTY(int imageTopPadding READ imageTopPadding WRITE setImageTopPadding)
    Q_PROPERTY(int imageRightPadding READ imageRightPadding WRITE setImageRightPadding)
    Q_PROPERTY(QString imageLocation READ imageLocationString WRITE setImageLocationString)
public:
    // The contact models' roles: avatar, small icon, name, preferred number and number count.
    explicit ContactsListView(QWidget* parent = nullptr);
    ~ContactsListView() override;

    ContactListDelegate* contactListDelegate() const;

    QImage placeholderImage() const;
    void setPlaceholderImage(const QImage& image);
    QFont nameTextFont() const;
    // Also makes the list's preferred width 24 times the width of "m".
    void setNameTextFont(const QFont& font);
    QFont extensionTextFont() const;
    void setExtensionTextFont(const QFont& font);
    QColor textColor() const;
    void setTextColor(const QColor& color);
    QColor extensionTextColor() const;
    void setExtensionTextColor(const QColor& color);
    QColor highlightedTextColor() const;
    void setHighlightedTextColor(const QColor& color);
    QColor windowColor() const;
    void setWindowColor(const QColor& color);
    QColor highlightColor() const;
    void setHighlightColor(const QColor& color);
    QColor separatorColor() const;
    void setSeparatorColor(const QColor& color);
    int leftPadding() const;
    void setLeftPadding(int padding);
    int rightPadding() const;
    void setRightPadding(int padding);
    int topBottomPadding() const;
    void setTopBottomPadding(int padding);
    int nameRightPadding() const;
    void setNameRightPadding(int padding);
    int imageTopPadding() const;
    void setImageTopPadding(int padding);
    int imageRightPadding() const;
    void setImageRightPadding(int padding);
    QString imageLocationString() const;
    void setImageLocationString(const QString& location);

    // The vertical scroll step in pixels, from the next geometry update on.
    void setScrollRate(int pixels);
    // Marks the text in the names (nothing for blanks), clears the selection and scrolls to the top.
    void setSearchFilter(const QString& text);

    QSize sizeHint() const override;

protected:
    void updateGeometries() override;
    // Tabbing into a list with a current row but no selection selects that row.
    void focusInEvent(QFocusEvent* event) override;
    QStyleOptionViewItem viewOptions() const override;

private:
    ContactsListViewPrivate* d;
};
