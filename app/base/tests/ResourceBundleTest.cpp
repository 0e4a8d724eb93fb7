
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>

#include <memory>

namespace
{

class ResourceBundleTest : public ::testing::Test
{
protected:
    static QStringList Paths()
    {
        QStringList paths;
        for (const QString root : {":/fonts", ":/i18n", ":/stylesheets", ":/images"})
        {
            QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                paths << it.next();
        }
        paths.sort();
        return paths;
    }
};

TEST_F(ResourceBundleTest, HoldsTheListedFilesWithDoubleSizedPartners)
{
    const QStringList paths = Paths();
    EXPECT_EQ(paths.size(), 153) << "155 entries less the two Portuguese splash variants";
    for (const QString& path : paths)
    {
        if (!path.endsWith(QLatin1String("@2x.png")))
            continue;
        const QString partner = QString(path).replace(QLatin1String("@2x.png"), QLatin1String(".png"));
        if (!paths.contains(partner))
            continue;
        const QImage big(path), small(partner);
        EXPECT_EQ(big.size(), small.size() * 2) << qPrintable(path);
    }
    EXPECT_EQ(QImage(":/images/blank_avatar.png").size(), QSize(24, 24));
    EXPECT_EQ(QImage(":/images/v2/Avatars/user@2x.png").size(), QSize(68, 68));
    EXPECT_EQ(QImage(":/images/v2/Calls_tab/clear_32x32.png").size(), QSize(32, 32));
    for (const char* listed :
         {":/i18n/KV-ES/brevon.es.qm", ":/i18n/KV-UK/brevon.en.qm", ":/i18n/ZO-RU.pt.eula",
          ":/stylesheets/v2/font_size_150.qss", ":/images/v2/Korvane/Kor_red_16x16@2.png"})
        EXPECT_TRUE(paths.contains(QString::fromLatin1(listed))) << listed;
}

TEST_F(ResourceBundleTest, PortugueseLocaleGetsItsOwnSplash)
{
    const QImage any(":/images/v2/Splash/splash.png");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QImage portuguese(":/images/v2/Splash/splash.png");
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(portuguese, QImage(":/images/v2/Splash/splash_pt.png"));
    EXPECT_NE(portuguese, any);
}

TEST_F(ResourceBundleTest, FontsCarryTheFamiliesTheSheetsName)
{
    QStringList families;
    for (const char* font :
         {":/fonts/KorvaneRg-Regular.ttf", ":/fonts/KorvaneRg-Bold.ttf", ":/fonts/KorvaneLt-Regular.ttf"})
    {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(font));
        ASSERT_GE(id, 0) << font;
        families << QFontDatabase::applicationFontFamilies(id);
    }
    EXPECT_EQ(families, (QStringList{"Korvane Rg", "Korvane Rg", "Korvane Lt"}));
}

TEST_F(ResourceBundleTest, EveryTranslationLoads)
{
    struct Case
    {
        const char* file;
        const char* context;
        const char* source;
        QString expected; // null: no translation
    } cases[] = {
        {"brevon.en.qm", "HeaderWidget", "Close", QString()},
        {"brevon.es.qm", "HeaderWidget", "Close", "Cerrar"},
        {"brevon.pt.qm", "HeaderWidget", "Close", "Fechar"},
        {"KV-ES/brevon.es.qm", "HeaderWidget", "Close", "Cerrar"},
        {"KV-ES/brevon.en.qm", "HeaderWidget", "Close", "en]Close"},
        {"ZO-RU/brevon.pt.qm", "HeaderWidget", "Close", "Fechar"},
        {"ZO-RU/brevon.en.qm", "HeaderWidget", "Close", QString()},
        {"KV-UK/brevon.en.qm", "LoggedInWidget", "On no answer", "No Answer"},
        {"brevon.es.qm", "BrevonWindow", "Korvane brevon", "Korvane brevon"},
    };
    for (const Case& c : cases)
    {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QString::fromLatin1(c.file), QStringLiteral(":/i18n"))) << c.file;
        const QString text = translator.translate(c.context, c.source);
        if (c.expected.isNull())
            EXPECT_TRUE(text.isEmpty()) << c.file;
        else
            EXPECT_EQ(text, c.expected) << c.file;
    }
}

} // namespace

namespace
{

// Runs lupdate over the interface's sources into a copy of each translation and reports the
// entries left without a finished translation (a code text missing from it is added unfinished).
TEST(TranslationSourcesTest, SpanishAndPortugueseCoverEveryInterfaceText)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const QString language : {"es", "pt"})
    {
        const QString copy = folder.filePath("brevon." + language + ".ts");
        ASSERT_TRUE(QFile::copy(
            QStringLiteral(BREVON_SOURCE_DIR "/resources/i18n/brevon.") + language + ".ts", copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
        QProcess lupdate;
        lupdate.start(QStringLiteral(BREVON_LUPDATE),
                      {"-silent", "-no-obsolete", QStringLiteral(BREVON_SOURCE_DIR "/app"),
                       QStringLiteral(BREVON_SOURCE_DIR "/ui"), "-ts", copy});
        ASSERT_TRUE(lupdate.waitForFinished(60000));
        ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().constData();
        QFile updated(copy);
        ASSERT_TRUE(updated.open(QIODevice::ReadOnly));
        const QByteArray text = updated.readAll();
        EXPECT_FALSE(text.contains("type=\"unfinished\"")) << qPrintable(language) << "\n"
                                                           << text.constData();
        EXPECT_TRUE(text.contains("<source>Close</source>")) << qPrintable(language);
    }
}

} // namespace
