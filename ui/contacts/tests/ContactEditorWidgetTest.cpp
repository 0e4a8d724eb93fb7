// The contact editor as a user fills it, over the program's address book on the real store,
// logged in as "kiosk": its texts, the save button's rule, the picture and its limits (through the
// file-dialog seam), adding, editing and a failed save; and a picture of it.
#include "ContactEditorWidget.h"
#include "ContactsAppRig.h"
#include "RoundedImage.h"
#include "TestPictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace ContactsAppRig;

namespace
{

const bool collationLocale = UseLocale("en_GB.UTF-8");

// A picture whose left (or top) half is red and the other half blue.
QByteArray HalvesPng(const QSize& size, Qt::Orientation split)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter painter(&image);
    painter.fillRect(split == Qt::Horizontal ? QRect(0, 0, size.width() / 2, size.height())
                                             : QRect(0, 0, size.width(), size.height() / 2),
                     Qt::red);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class ContactEditorWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(collationLocale) << "en_GB.UTF-8 is missing: run scripts/install-deps.sh";
        Rig::Options options;
        options.directoryServer = false;
        rig = std::make_unique<Rig>(options);
        ASSERT_TRUE(rig->Start());
        ASSERT_TRUE(rig->Login());
        ContactEditorWidget::setImageFileChooser(
            [this](QWidget*, const QString& caption, const QString& folder, const QString& filter)
            {
                chooserCalls.append({caption, folder, filter});
                return chosenFile;
            });
        OpenEditor();
    }
    void TearDown() override
    {
        ContactEditorWidget::setImageFileChooser({});
        editor.reset();
        rig.reset();
    }

    void OpenEditor()
    {
        editor = std::make_unique<ContactEditorWidget>();
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }
    QLineEdit* Field(int i) const { return editor->findChildren<QLineEdit*>().at(i); }
    QLineEdit* FirstName() const { return Field(0); }
    QLineEdit* LastName() const { return Field(1); }
    QLineEdit* Number() const { return Field(2); }
    QPushButton* Save() const { return editor->findChild<QPushButton*>(QStringLiteral("saveButton")); }
    QPushButton* Cancel() const { return editor->findChild<QPushButton*>(QStringLiteral("cancelButton")); }
    RoundedImage* Picture() const { return editor->findChild<RoundedImage*>(); }

    // A file in the user's pictures folder.
    QString PictureFile(const char* name, const QByteArray& bytes)
    {
        const QString folder = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).first();
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return file.fileName();
    }
    // Clicks the picture with the file to choose; the message boxes it showed.
    std::vector<MessageBoxAnswers::Box> ChoosePicture(const QString& file)
    {
        chosenFile = file;
        MessageBoxAnswers answers(QMessageBox::Ok);
        QTest::mouseClick(Picture(), Qt::LeftButton);
        return answers.boxes;
    }
    QRgb ShownPixel(int x, int y) const { return Picture()->image().toImage().pixel(x, y); }

    std::unique_ptr<Rig> rig;
    std::unique_ptr<ContactEditorWidget> editor;
    QString chosenFile;
    QList<QStringList> chooserCalls;
};

TEST_F(ContactEditorWidgetTest, ANewContactsEditorAndItsTexts)
{
    EXPECT_TRUE(editor->isModal());
    EXPECT_EQ(editor->windowFlags() &
                  (Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
              Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Add contact"));
    EXPECT_EQ(Save()->text(), QStringLiteral("Add"));
    EXPECT_TRUE(Save()->isDefault());
    EXPECT_FALSE(Save()->isEnabled());
    EXPECT_EQ(Save()->property("buttonStyle").toString(), QStringLiteral("primaryLegacy"));
    EXPECT_EQ(Cancel()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(Cancel()->property("buttonStyle").toString(), QStringLiteral("secondary"));
    QStringList labels;
    for (const QLabel* label : editor->findChildren<QLabel*>())
        labels.append(label->text());
    EXPECT_EQ(labels, (QStringList{"First name", "Last name", "Phone number"}));
    EXPECT_EQ(Number()->placeholderText(), QStringLiteral("E.g.: +123456789"));
    EXPECT_EQ(Picture()->toolTip(), QStringLiteral("Click to choose picture:\n * Smaller than 5.00MiB"));

    // Names take 24 characters, the number 24 of digits, "+", "#" and "*".
    QTest::keyClicks(FirstName(), QString(30, QLatin1Char('a')));
    EXPECT_EQ(FirstName()->text().size(), 24);
    QTest::keyClicks(Number(), QStringLiteral("1a2-3 ") + QString(30, QLatin1Char('4')));
    EXPECT_EQ(Number()->text(), QStringLiteral("123") + QString(21, QLatin1Char('4')));
    Cancel()->click();
    EXPECT_EQ(editor->result(), QDialog::Rejected);
    EXPECT_FALSE(editor->isVisible());
}

// The number must hold a digit that does not directly follow a "+"; an edit of a name then applies
// only the general rule.
TEST_F(ContactEditorWidgetTest, TheSaveButtonFollowsTheNumberRule)
{
    const struct
    {
        const char* number;
        bool enabled;
        bool afterName;
    } cases[] = {
        {"+5", false, true}, {"12", true, true}, {"##", false, true}, {"+", false, false}, {"5", true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.number);
        OpenEditor();
        QTest::keyClicks(Number(), QString::fromLatin1(c.number));
        EXPECT_EQ(Save()->isEnabled(), c.enabled);
        QTest::keyClicks(LastName(), QStringLiteral("Lee"));
        EXPECT_EQ(Save()->isEnabled(), c.afterName);
    }
}

// Up to 5 MiB is taken; a picture is read only when its declared size is at most 8192 pixels a
// side; what is shown is the top-left of the picture scaled to fill the circle.
TEST_F(ContactEditorWidgetTest, APictureIsCheckedBeforeItIsRead)
{
    const QByteArray wide = HalvesPng(QSize(400, 200), Qt::Horizontal);
    const QString exact = PictureFile("exact.png", TestPictures::PaddedPng(wide, 5242880));
    const QString tooBig = PictureFile("too-big.png", TestPictures::PaddedPng(wide, 5242881));
    const QByteArray hugePng = TestPictures::GreyPng(10000, 10000);
    EXPECT_LT(hugePng.size(), 1 << 20);
    const QString huge = PictureFile("huge.png", hugePng);
    ASSERT_EQ(QFileInfo(exact).size(), 5242880);

    // Cancelling the file dialog changes nothing.
    EXPECT_TRUE(ChoosePicture(QString()).empty());
    ASSERT_EQ(chooserCalls.size(), 1);
    EXPECT_EQ(chooserCalls[0],
              (QStringList{"Select an image for the contact",
                           QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).first(),
                           "Images (*.jpg *.jpeg *.png)"}));
    EXPECT_TRUE(Picture()->image().isNull());

    const auto tooBigBoxes = ChoosePicture(tooBig);
    ASSERT_EQ(tooBigBoxes.size(), 1u);
    EXPECT_EQ(tooBigBoxes[0].title, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(tooBigBoxes[0].text,
              QStringLiteral("Selected image file is too big.\nPlease select a file smaller than 5.00MiB"));
    EXPECT_TRUE(Picture()->image().isNull());

    rig->messages.clear();
    const auto hugeBoxes = ChoosePicture(huge);
    ASSERT_EQ(hugeBoxes.size(), 1u);
    EXPECT_EQ(hugeBoxes[0].text, QStringLiteral("Failed to load selected file"));
    EXPECT_EQ(rig->messages.countStartingWith(QStringLiteral("Failed to load image: ")), 1);
    EXPECT_TRUE(Picture()->image().isNull()) << "not decoded";

    EXPECT_TRUE(ChoosePicture(exact).empty());
    ASSERT_EQ(Picture()->image().size(), QSize(68, 68));
    EXPECT_EQ(ShownPixel(2, 34), QColor(Qt::red).rgb());
    EXPECT_EQ(ShownPixel(65, 34), QColor(Qt::red).rgb()) << "a wide picture shows its left part";

    const QString tall = PictureFile("tall.png", HalvesPng(QSize(200, 400), Qt::Vertical));
    EXPECT_TRUE(ChoosePicture(tall).empty());
    EXPECT_EQ(ShownPixel(34, 65), QColor(Qt::red).rgb()) << "a tall picture shows its top part";
}

// Ann Lee under the default settings (sort by last name, first name shown first): header L, her
// name and number, her picture, and all of it again after the program starts anew.
TEST_F(ContactEditorWidgetTest, ASavedContactIsInTheAddressBookAndStaysThere)
{
    QTest::keyClicks(FirstName(), QStringLiteral("Ann"));
    QTest::keyClicks(LastName(), QStringLiteral("Lee"));
    QTest::keyClicks(Number(), QStringLiteral("12345"));
    ChoosePicture(PictureFile("wide.png", HalvesPng(QSize(400, 200), Qt::Horizontal)));
    EXPECT_TRUE(editor->grab().save(rig->Picture("contact-editor.png")));
    ASSERT_TRUE(Save()->isEnabled());
    Save()->click();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    const QStringList rows{"L", "Ann Lee"};
    ASSERT_TRUE(RunEventsUntil([&] { return rig->AddressBookRows() == rows; }))
        << qPrintable(rig->AddressBookRows().join(','));
    const auto check = [this]
    {
        const QModelIndex row = rig->AddressBook().index(1, 0);
        EXPECT_EQ(row.data(AbstractContactsModel::PreferredNumberRole).toString(), QStringLiteral("12345"));
        EXPECT_TRUE(row.data(AbstractContactsModel::LocalContactRole).toBool());
        const QImage avatar = row.data(AbstractContactsModel::AvatarRole).value<QImage>();
        ASSERT_EQ(avatar.size(), QSize(68, 68));
        EXPECT_EQ(avatar.pixel(10, 34), QColor(Qt::red).rgb());
    };
    check();

    editor.reset();
    ASSERT_TRUE(rig->Restart());
    ASSERT_TRUE(RunEventsUntil([&] { return rig->AddressBookRows() == rows; }))
        << qPrintable(rig->AddressBookRows().join(','));
    check();
}

// A stored contact is edited in place; one stored by no backend (the typed number of a search) is
// added; a stored number the validator no longer takes keeps saving off until it is corrected.
TEST_F(ContactEditorWidgetTest, EditingAStoredContactAndAddingAnUnsavedOne)
{
    rig->Save(OwnContact(QStringLiteral("Bob"), QStringLiteral("Lane"), QStringLiteral("200")));
    rig->Save(OwnContact(QStringLiteral("Cat"), QStringLiteral("Moss"), QStringLiteral("30-40")));
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            return rig->AddressBookRows() == QStringList{"L", "Bob Lane", "M", "Cat Moss"};
        }));

    editor->setContact(rig->AddressBook().contact(rig->AddressBook().index(1, 0)));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Edit contact"));
    EXPECT_EQ(Save()->text(), QStringLiteral("Save"));
    EXPECT_EQ(FirstName()->text(), QStringLiteral("Bob"));
    EXPECT_EQ(Number()->text(), QStringLiteral("200"));
    EXPECT_TRUE(Save()->isEnabled()) << "filled while the editor edited nothing";
    FirstName()->selectAll();
    QTest::keyClicks(FirstName(), QStringLiteral("Rob"));
    ASSERT_TRUE(Save()->isEnabled());
    Save()->click();
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            return rig->AddressBookRows() == QStringList{"L", "Rob Lane", "M", "Cat Moss"};
        }))
        << qPrintable(rig->AddressBookRows().join(','));

    OpenEditor();
    editor->setContact(rig->AddressBook().contact(rig->AddressBook().index(3, 0)));
    EXPECT_EQ(Number()->text(), QStringLiteral("30-40"));
    EXPECT_FALSE(Save()->isEnabled());
    QTest::keyClicks(LastName(), QStringLiteral("x"));
    EXPECT_FALSE(Save()->isEnabled()) << "the number is still refused";
    Number()->clear();
    QTest::keyClicks(Number(), QStringLiteral("3040"));
    EXPECT_TRUE(Save()->isEnabled());

    // The typed number of a search: a contact with a number and no id.
    OpenEditor();
    CLContact typed;
    CLContactPhoneNumber number;
    number.setValue(CLContactPhoneNumber::FieldNumber, QStringLiteral("999"));
    typed.saveDetail(&number);
    typed.setPreferredDetail(number, QStringLiteral("voiceCall"));
    editor->setContact(typed);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Add contact"));
    EXPECT_EQ(Save()->text(), QStringLiteral("Add"));
    EXPECT_EQ(Number()->text(), QStringLiteral("999"));
    ASSERT_TRUE(Save()->isEnabled());
    Save()->click();
    ASSERT_TRUE(RunEventsUntil([&] { return rig->AddressBookRows().contains(QStringLiteral("999")); }))
        << qPrintable(rig->AddressBookRows().join(','));
}

// A save the address book refuses leaves the dialog open with the user's input.
TEST_F(ContactEditorWidgetTest, AFailedSaveKeepsTheDialogOpen)
{
    CLContact stranger = OwnContact(QStringLiteral("No"), QStringLiteral("Body"), QStringLiteral("4711"));
    CLContactId id;
    id.setManagerUri(QStringLiteral("contacts:local"));
    id.setLocalId(987654);
    stranger.setId(id);
    editor->setContact(stranger);
    ASSERT_TRUE(Save()->isEnabled());
    Save()->click();
    EXPECT_EQ(rig->messages.count(QStringLiteral("Failed to save contact")), 1);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(LastName()->text(), QStringLiteral("Body"));
}

} // namespace
