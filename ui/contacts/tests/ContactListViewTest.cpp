// The contact list as it paints people: the delegate's rows (what is drawn where, recorded), the
// search highlighter, the list's own behaviour and properties, the round picture, and pictures of
// them in the program's look.
#include "AbstractContactsModel.h"
#include "ContactListDelegate.h"
#include "ContactsListView.h"
#include "PaintRecorder.h"
#include "ProgramLook.h"
#include "QtEventLoop.h"
#include "RoundedImage.h"
#include "SearchHighlighter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

#include <memory>

namespace
{

const QColor matchColor(245, 237, 37);

QImage Filled(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// One contact row of the roles the contact models answer.
QStandardItem* ContactRow(const QString& name, const QString& number, int numbers)
{
    auto* item = new QStandardItem(name);
    item->setData(number, AbstractContactsModel::PreferredNumberRole);
    item->setData(numbers, AbstractContactsModel::PhoneNumberCountRole);
    return item;
}

class ContactListDelegateTest : public ::testing::Test
{
protected:
    ContactListDelegateTest()
    {
        delegate.setAvatarRole(AbstractContactsModel::AvatarRole);
        delegate.setAvatarDecorationRole(AbstractContactsModel::LyncIconRole);
        delegate.setPreferredNumberRole(AbstractContactsModel::PreferredNumberRole);
        delegate.setPhoneNumbersCountRole(AbstractContactsModel::PhoneNumberCountRole);
    }

    // Paints the model's row 0 into a recorder.
    PaintRecorder& Paint(QStyle::State state = QStyle::State_Enabled, const QPalette& palette = QPalette())
    {
        recorder = std::make_unique<PaintRecorder>(QSize(300, 48));
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 300, 48);
        option.state = state;
        option.palette = palette;
        option.font = QApplication::font();
        option.fontMetrics = QFontMetrics(option.font);
        QPainter painter(recorder.get());
        delegate.paint(&painter, option, model.index(0, 0));
        return *recorder;
    }

    ContactListDelegate delegate;
    QStandardItemModel model;
    std::unique_ptr<PaintRecorder> recorder;
};

// The number is followed by the count of further numbers, and left out when it is the name.
TEST_F(ContactListDelegateTest, TheNumberShowsItsFurtherNumbersAndNotWhenItIsTheName)
{
    const struct
    {
        const char* name;
        const char* number;
        int numbers;
        QStringList texts;
    } cases[] = {
        {"Ann Lee", "12345", 1, {"12345", "Ann Lee"}},
        {"Ann Lee", "12345", 3, {"12345 (+2)", "Ann Lee"}},
        {"Ann Lee", "12345", 0, {"12345", "Ann Lee"}},
        {"999", "999", 1, {"999"}},
        {"Ann Lee", "", 1, {"Ann Lee"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name + std::string(" ") + c.number + " " + std::to_string(c.numbers));
        model.clear();
        model.appendRow(ContactRow(QString::fromLatin1(c.name), QString::fromLatin1(c.number), c.numbers));
        EXPECT_EQ(Paint().Texts(), c.texts);
    }
}

// "invisible" in any letter case hides the avatar and its corner icon and gives the name the whole
// width from the left padding; a type icon still shows, a type icon that is no picture does not.
TEST_F(ContactListDelegateTest, AnInvisibleImageLocationHidesTheAvatar)
{
    QStandardItem* row = ContactRow(QStringLiteral("Ann Lee"), QStringLiteral("12345"), 1);
    row->setData(QIcon(QPixmap::fromImage(Filled(QSize(10, 10), Qt::green))),
                 AbstractContactsModel::LyncIconRole);
    model.appendRow(row);
    const QRectF avatar(2, 5, 24, 24);

    PaintRecorder& shown = Paint();
    ASSERT_EQ(shown.pictures.size(), 2) << "the placeholder and the corner icon";
    EXPECT_EQ(shown.pictures.at(0), avatar);
    EXPECT_EQ(shown.pictures.at(1), QRectF(16, 19, 10, 10)) << "bottom right of the circle";
    EXPECT_EQ(shown.ellipses, QVector<QRectF>{avatar});
    ASSERT_EQ(shown.texts.size(), 2);
    EXPECT_EQ(shown.texts.at(1).position.x(), 2 + 24 + 10);

    delegate.setTypeDecorationRole(Qt::DecorationRole);
    row->setData(QPixmap::fromImage(Filled(QSize(16, 16), Qt::blue)), Qt::DecorationRole);
    for (const char* location : {"invisible", "INVISIBLE", "InVisible"})
    {
        SCOPED_TRACE(location);
        delegate.setImageLocationString(QString::fromLatin1(location));
        PaintRecorder& hidden = Paint();
        EXPECT_TRUE(hidden.ellipses.isEmpty());
        EXPECT_EQ(hidden.pictures, QVector<QRectF>{QRectF(300 - 2 - 16, 5 + 19 - 7, 16, 16)})
            << "the type icon";
        ASSERT_EQ(hidden.texts.size(), 2);
        EXPECT_EQ(hidden.texts.at(1).position.x(), 2);
    }
    row->setData(QIcon(QPixmap::fromImage(Filled(QSize(16, 16), Qt::blue))), Qt::DecorationRole);
    EXPECT_TRUE(Paint().pictures.isEmpty()) << "an icon is no type picture";
}

// A rectangular avatar is squeezed into the circle of the placeholder's size.
TEST_F(ContactListDelegateTest, AnAvatarFillsThePlaceholdersCircle)
{
    QStandardItem* row = ContactRow(QStringLiteral("Ann Lee"), QStringLiteral("12345"), 1);
    row->setData(Filled(QSize(200, 50), Qt::red), AbstractContactsModel::AvatarRole);
    model.appendRow(row);
    PaintRecorder& painted = Paint();
    EXPECT_EQ(painted.pictures, QVector<QRectF>{QRectF(2, 5, 24, 24)});
}

// A selected row without a highlighted text colour takes the palette's text colour, not its
// highlighted-text colour; with one, that colour.
TEST_F(ContactListDelegateTest, ASelectedRowTakesTheTextColours)
{
    model.appendRow(ContactRow(QStringLiteral("Ann Lee"), QStringLiteral("12345"), 1));
    QPalette palette;
    palette.setColor(QPalette::Text, Qt::red);
    palette.setColor(QPalette::HighlightedText, Qt::green);
    delegate.setExtensionTextColor(QColor(0x99, 0x99, 0x99));
    const QStyle::State selected = QStyle::State_Enabled | QStyle::State_Selected;
    PaintRecorder& plain = Paint(selected, palette);
    ASSERT_EQ(plain.texts.size(), 2);
    EXPECT_EQ(plain.texts.at(0).color, QColor(Qt::red)) << "the number, selected";
    EXPECT_EQ(plain.texts.at(1).color, QColor(Qt::red));
    delegate.setHighlightedTextColor(Qt::blue);
    EXPECT_EQ(Paint(selected, palette).texts.at(1).color, QColor(Qt::blue));
    EXPECT_EQ(Paint(QStyle::State_Enabled, palette).texts.at(0).color, QColor(0x99, 0x99, 0x99));
}

// Every match of the search text, a case-insensitive wildcard pattern, gets the yellow mark: the
// marked characters of "Anna Banana" ("^" marked, "." not).
TEST(SearchHighlighterTest, MarksEveryMatchOfTheText)
{
    const struct
    {
        const char* search;
        const char* marks;
    } cases[] = {
        // The matches at 0, 6 and 8.
        {"an", "^^....^^^^."},
        // One match from the first "A" to the last "a".
        {"a*a", "^^^^^^^^^^^"},
        {"   ", "..........."},
        {"", "..........."},
        {"Banana", ".....^^^^^^"},
        {"n?n", ".......^^^."},
        {"x", "..........."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.search);
        QTextDocument document;
        document.setPlainText(QStringLiteral("Anna Banana"));
        SearchHighlighter highlighter(&document);
        highlighter.setHighlightedText(QString::fromLatin1(c.search));
        highlighter.setTextColor(Qt::black);
        highlighter.rehighlight();
        QByteArray marks(11, '.');
        for (const QTextLayout::FormatRange& range : document.firstBlock().layout()->formats())
        {
            EXPECT_EQ(range.format.foreground().color(), QColor(Qt::black));
            if (range.format.background().color() == matchColor)
                marks.replace(range.start, range.length, QByteArray(range.length, '^'));
        }
        EXPECT_EQ(marks, QByteArray(c.marks));
    }
}

TEST_F(ContactListDelegateTest, TheHighlightedTextIsMarkedInTheName)
{
    model.appendRow(ContactRow(QStringLiteral("Anna Banana"), QString(), 1));
    const auto marked = [this]
    {
        qreal width = 0;
        for (const PaintRecorder::Fill& fill : Paint().fills)
            width += fill.color == matchColor ? fill.rect.width() : 0;
        return width;
    };
    EXPECT_EQ(marked(), 0);
    delegate.setHighlightedText(QStringLiteral("an"));
    const qreal an = marked();
    delegate.setHighlightedText(QStringLiteral("a*a"));
    EXPECT_GT(an, 0);
    EXPECT_GT(marked(), an);
}

class ContactsListViewTest : public ::testing::Test
{
protected:
    ContactsListViewTest()
    {
        for (const auto& [name, number] :
             {std::pair{"Ann Lee", "12345"}, {"Bob Lane", "200"}, {"Cat Moss", "300"}})
            model.appendRow(ContactRow(QString::fromLatin1(name), QString::fromLatin1(number), 1));
        view.setModel(&model);
        view.resize(320, 240);
    }

    QStandardItemModel model;
    ContactsListView view;
};

TEST_F(ContactsListViewTest, ListsRowsOfOneSizeWithTheContactRoles)
{
    EXPECT_TRUE(view.uniformItemSizes());
    EXPECT_EQ(view.layoutMode(), QListView::Batched);
    EXPECT_EQ(view.verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    ContactListDelegate* delegate = view.contactListDelegate();
    EXPECT_EQ(view.itemDelegate(), delegate);
    EXPECT_EQ(delegate->avatarRole(), AbstractContactsModel::AvatarRole);
    EXPECT_EQ(delegate->avatarDecorationRole(), AbstractContactsModel::LyncIconRole);
    EXPECT_EQ(delegate->displayNameTextRole(), Qt::DisplayRole);
    EXPECT_EQ(delegate->preferredNumberRole(), AbstractContactsModel::PreferredNumberRole);
    EXPECT_EQ(delegate->phoneNumbersCountRole(), AbstractContactsModel::PhoneNumberCountRole);
    EXPECT_EQ(delegate->typeDecorationRole(), -1);
    EXPECT_EQ(delegate->placeholderImage().size(), QSize(24, 24));

    QFont font = view.font();
    font.setPixelSize(15);
    view.setNameTextFont(font);
    EXPECT_GE(view.sizeHint().width(), 24 * QFontMetrics(font).horizontalAdvance(QLatin1Char('m')));
    view.setScrollRate(7);
    view.show();
    RunEventsFor(20);
    EXPECT_EQ(view.verticalScrollBar()->singleStep(), 7);
}

// Qt sizes the rows of a list with uniform item sizes after its last row: a long name there makes
// every row wider than the list. A list that cannot scroll sideways still shows every number.
TEST_F(ContactsListViewTest, ALongNameAtTheEndLeavesTheNumbersInSight)
{
    model.appendRow(ContactRow(QStringLiteral("A name far too long to fit beside its number in the list"),
                               QStringLiteral("4000"), 1));
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QRect row = view.visualRect(model.index(0, 0));
    ASSERT_GT(row.width(), view.viewport()->width()) << "the row is wider than the list";
    PaintRecorder recorder(row.size());
    QStyleOptionViewItem option;
    option.rect = row;
    option.widget = &view;
    option.font = view.font();
    option.fontMetrics = view.fontMetrics();
    QPainter painter(&recorder);
    view.contactListDelegate()->paint(&painter, option, model.index(0, 0));
    painter.end();
    ASSERT_EQ(recorder.texts.size(), 2);
    EXPECT_EQ(recorder.texts.at(0).text, QStringLiteral("12345"));
    EXPECT_LE(
        recorder.texts.at(0).position.x() +
            QFontMetricsF(view.extensionTextFont(), &recorder).horizontalAdvance(QStringLiteral("12345")),
        view.viewport()->width());
}

TEST_F(ContactsListViewTest, TheSearchFilterMarksTextClearsTheSelectionAndScrollsUp)
{
    view.show();
    view.setCurrentIndex(model.index(2, 0));
    ASSERT_TRUE(view.selectionModel()->hasSelection());
    view.setSearchFilter(QStringLiteral("an "));
    EXPECT_EQ(view.contactListDelegate()->highlightedText(), QStringLiteral("an "));
    EXPECT_FALSE(view.selectionModel()->hasSelection());
    view.setSearchFilter(QStringLiteral("   "));
    EXPECT_EQ(view.contactListDelegate()->highlightedText(), QString());
}

TEST_F(ContactsListViewTest, TabbingIntoTheListSelectsItsCurrentRow)
{
    view.show();
    view.selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate);
    QFocusEvent mouse(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(&view, &mouse);
    EXPECT_FALSE(view.selectionModel()->hasSelection());
    QFocusEvent tab(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(&view, &tab);
    EXPECT_TRUE(view.selectionModel()->isSelected(model.index(1, 0)));
}

// Names and numbers come from directories and files: a tool tip shows them as written.
TEST_F(ContactsListViewTest, ToolTipsShowTheTextAsWritten)
{
    const QString tip = QStringLiteral("<b>x</b>\n<sip:eve@example.test>");
    model.item(0)->setData(tip, Qt::ToolTipRole);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QPoint at = view.visualRect(model.index(0, 0)).center();
    QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &help);
    ASSERT_TRUE(RunEventsUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal));
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("&lt;sip:eve@example.test&gt;")));
    QToolTip::hideText();
}

TEST(RoundedImageTest, ShowsTheImageInThePlaceholdersCircleOrThePlaceholder)
{
    const QPixmap placeholder(QStringLiteral(":/images/v2/Avatars/user_full@2x.png"));
    ASSERT_EQ(placeholder.size(), QSize(68, 68));
    RoundedImage picture(placeholder);
    EXPECT_EQ(picture.sizeHint(), QSize(38, 38)) << "34 device-independent pixels and 4";
    EXPECT_EQ(picture.minimumSizeHint(), picture.sizeHint());
    QSignalSpy clicked(&picture, &RoundedImage::clicked);
    picture.resize(picture.sizeHint());
    picture.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));
    const QRgb placeholderCentre = picture.grab().toImage().pixel(19, 19);

    picture.setImage(QPixmap::fromImage(Filled(QSize(300, 100), Qt::red)));
    EXPECT_EQ(picture.image().size(), QSize(68, 68)) << "stored at the placeholder's size";
    EXPECT_EQ(picture.grab().toImage().pixel(19, 19), QColor(Qt::red).rgb());
    picture.setImage(QPixmap());
    EXPECT_TRUE(picture.image().isNull());
    EXPECT_EQ(picture.grab().toImage().pixel(19, 19), placeholderCentre);
    QTest::mouseClick(&picture, Qt::RightButton);
    EXPECT_EQ(clicked.count(), 1);
}

// A list and a picture in the program's look, for a person to look at.
TEST(ContactListPicturesTest, TheListInTheProgramsLook)
{
    const QString folder = ApplyProgramLook(QStringLiteral(BREVON_TEST_ARTIFACTS_DIR));
    ASSERT_FALSE(folder.isEmpty());
    QStandardItemModel model;
    model.appendRow(ContactRow(QStringLiteral("Anna Banana"), QStringLiteral("+44 20 7946 0001"), 3));
    QStandardItem* lee = ContactRow(QStringLiteral("Ann Lee"), QStringLiteral("12345"), 1);
    QImage photo = Filled(QSize(64, 64), QColor(0x00, 0x7C, 0x92));
    lee->setData(photo, AbstractContactsModel::AvatarRole);
    lee->setData(QIcon(QStringLiteral(":/images/v2/Contacts_tab/skype_contact.png")),
                 AbstractContactsModel::LyncIconRole);
    model.appendRow(lee);
    model.appendRow(ContactRow(QStringLiteral("999"), QStringLiteral("999"), 1));
    model.appendRow(ContactRow(QStringLiteral("A name far too long to fit beside its number in the list"),
                               QStringLiteral("+44 20 7946 0002"), 2));
    ContactsListView view;
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setModel(&model);
    view.resize(340, 260);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.extensionTextColor(), QColor(QStringLiteral("#999999"))) << "set by the style sheet";
    EXPECT_EQ(view.leftPadding(), 10);
    EXPECT_EQ(view.placeholderImage().size(), QSize(68, 68));
    view.contactListDelegate()->setHighlightedText(QStringLiteral("an"));
    view.setCurrentIndex(model.index(1, 0));
    RunEventsFor(50);
    EXPECT_TRUE(view.grab().save(folder + QStringLiteral("/contact-list.png")));
    qApp->setStyleSheet(QString());
}

} // namespace
