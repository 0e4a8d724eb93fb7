#include "ContactsListView.h"

#include "AbstractContactsModel.h"
#include "ContactListDelegate.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QScrollBar>

class ContactsListViewPrivate
{
public:
    int scrollRate = 10;
    ContactListDelegate* delegate = nullptr;
    int preferredWidth = -1;
};

ContactsListView::ContactsListView(QWidget* parent) : QListView(parent), d(new ContactsListViewPrivate)
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setLayoutMode(QListView::Batched);
    setUniformItemSizes(true);
    d->delegate = new ContactListDelegate(this);
    d->delegate->setAvatarRole(AbstractContactsModel::AvatarRole);
    d->delegate->setAvatarDecorationRole(AbstractContactsModel::LyncIconRole);
    d->delegate->setDisplayNameTextRole(Qt::DisplayRole);
    d->delegate->setPreferredNumberRole(AbstractContactsModel::PreferredNumberRole);
    d->delegate->setPhoneNumbersCountRole(AbstractContactsModel::PhoneNumberCountRole);
    setItemDelegate(d->delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

ContactsListView::~ContactsListView()
{
    delete d;
}

ContactListDelegate* ContactsListView::contactListDelegate() const
{
    return d->delegate;
}

QImage ContactsListView::placeholderImage() const
{
    return d->delegate->placeholderImage();
}

void ContactsListView::setPlaceholderImage(const QImage& image)
{
    d->delegate->setPlaceholderImage(image);
}

QFont ContactsListView::nameTextFont() const
{
    return d->delegate->nameTextFont();
}

void ContactsListView::setNameTextFont(const QFont& font)
{
    d->delegate->setNameTextFont(font);
    d->preferredWidth = 24 * QFontMetrics(font).horizontalAdvance(QLatin1Char('m'));
    updateGeometry();
}

QFont ContactsListView::extensionTextFont() const
{
    return d->delegate->extensionTextFont();
}

void ContactsListView::setExtensionTextFont(const QFont& font)
{
    d->delegate->setExtensionTextFont(font);
}

QColor ContactsListView::textColor() const
{
    return d->delegate->textColor();
}

void ContactsListView::setTextColor(const QColor& color)
{
    d->delegate->setTextColor(color);
}

QColor ContactsListView::extensionTextColor() const
{
    return d->delegate->extensionTextColor();
}

void ContactsListView::setExtensionTextColor(const QColor& color)
{
    d->delegate->setExtensionTextColor(color);
}

QColor ContactsListView::highlightedTextColor() const
{
    return d->delegate->highlightedTextColor();
}

void ContactsListView::setHighlightedTextColor(const QColor& color)
{
    d->delegate->setHighlightedTextColor(color);
}

QColor ContactsListView::windowColor() const
{
    return d->delegate->windowColor();
}

void ContactsListView::setWindowColor(const QColor& color)
{
    d->delegate->setWindowColor(color);
}

QColor ContactsListView::highlightColor() const
{
    return d->delegate->highlightColor();
}

void ContactsListView::setHighlightColor(const QColor& color)
{
    d->delegate->setHighlightColor(color);
}

QColor ContactsListView::separatorColor() const
{
    return d->delegate->separatorColor();
}

void ContactsListView::setSeparatorColor(const QColor& color)
{
    d->delegate->setSeparatorColor(color);
}

int ContactsListView::leftPadding() const
{
    return d->delegate->leftPadding();
}

void ContactsListView::setLeftPadding(int padding)
{
    d->delegate->setLeftPadding(padding);
}

int ContactsListView::rightPadding() const
{
    return d->delegate->rightPadding();
}

void ContactsListView::setRightPadding(int padding)
{
    d->delegate->setRightPadding(padding);
}

int ContactsListView::topBottomPadding() const
{
    return d->delegate->topBottomPadding();
}

void ContactsListView::setTopBottomPadding(int padding)
{
    d->delegate->setTopBottomPadding(padding);
}

int ContactsListView::nameRightPadding() const
{
    return d->delegate->nameRightPadding();
}

void ContactsListView::setNameRightPadding(int padding)
{
    d->delegate->setNameRightPadding(padding);
}

int ContactsListView::imageTopPadding() const
{
    return d->delegate->imageTopPadding();
}

void ContactsListView::setImageTopPadding(int padding)
{
    d->delegate->setImageTopPadding(padding);
}

int ContactsListView::imageRightPadding() const
{
    return d->delegate->imageRightPadding();
}

void ContactsListView::setImageRightPadding(int padding)
{
    d->delegate->setImageRightPadding(padding);
}

QString ContactsListView::imageLocationString() const
{
    return d->delegate->imageLocationString();
}

void ContactsListView::setImageLocationString(const QString& location)
{
    d->delegate->setImageLocationString(location);
}

void ContactsListView::setScrollRate(int pixels)
{
    d->scrollRate = pixels;
}

void ContactsListView::setSearchFilter(const QString& text)
{
    d->delegate->setHighlightedText(text.trimmed().isEmpty() ? QString() : text);
    if (QItemSelectionModel* selection = selectionModel())
        selection->clear();
    scrollToTop();
}

QSize ContactsListView::sizeHint() const
{
    QSize hint = QListView::sizeHint();
    if (d->preferredWidth > hint.width())
        hint.setWidth(d->preferredWidth);
    return hint;
}

void ContactsListView::updateGeometries()
{
    QListView::updateGeometries();
    verticalScrollBar()->setSingleStep(d->scrollRate);
}

void ContactsListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason)
        return;
    QItemSelectionModel* selection = selectionModel();
    if (selection != nullptr && selection->currentIndex().isValid() && !selection->hasSelection())
        selection->select(selection->currentIndex(), QItemSelectionModel::SelectCurrent);
}

QStyleOptionViewItem ContactsListView::viewOptions() const
{
    QStyleOptionViewItem option = QListView::viewOptions();
    if (wordWrap())
        option.features = QStyleOptionViewItem::WrapText;
    QLocale numbers = locale();
    numbers.setNumberOptions(QLocale::OmitGroupSeparator);
    option.locale = numbers;
    option.widget = this;
    return option;
}
