
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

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

// The size a picture's name gives: a "_WxH" suffix, otherwise the default of its folder; an "@2x"
// (or "@2") file is twice that.
QSize NamedSize(const QString& path)
{
    static const QRegularExpression suffix(QStringLiteral("_(\\d+)x(\\d+)(@2x?)?\\.png$"));
    const bool doubled = path.contains(QRegularExpression(QStringLiteral("@2x?\\.png$")));
    QSize size;
    const QRegularExpressionMatch named = suffix.match(path);
    if (named.hasMatch())
        size = QSize(named.captured(1).toInt(), named.captured(2).toInt());
    else
    {
        const QString name = QFileInfo(path).completeBaseName().section(QLatin1Char('@'), 0, 0);
        const QString folder = QFileInfo(path).path();
        static const QMap<QString, QSize> files = {
            {"New_KV_Icon_RGB_RED", {256, 256}}, {"blank_avatar", {24, 24}}, {"kv_logo_black", {64, 64}},
            {"kv_logo_grey", {64, 64}},          {"image", {120, 120}},      {"slider_groove", {16, 4}},
            {"slider_groove_selected", {16, 4}},
        };
        static const QMap<QString, QSize> folders = {
            {":/images/v2/Avatars", {34, 34}},        {":/images/v2/Calls_tab", {16, 16}},
            {":/images/v2/Contacts_tab", {16, 16}},   {":/images/v2/Empty_States", {96, 96}},
            {":/images/v2/Error_Log", {16, 16}},      {":/images/v2/History", {16, 16}},
            {":/images/v2/In_Call", {32, 32}},        {":/images/v2/Login", {16, 16}},
            {":/images/v2/Main_tabs", {24, 24}},      {":/images/v2/Settings", {16, 16}},
            {":/images/v2/Splash", {400, 300}},       {":/images/v2/Status_Bar", {16, 16}},
            {":/images/v2/Status_Bar/DND", {16, 16}}, {":/images/v2/Korvane", {22, 22}},
        };
        size = files.value(name, folders.value(folder));
    }
    return doubled ? size * 2 : size;
}

// Every picture is a real one: it loads, has the size its name gives and is drawn, not a flat
// slab of one colour.
TEST_F(ResourceBundleTest, EveryPictureHasItsNamedSizeAndIsDrawn)
{
    int pictures = 0;
    for (const QString& path : Paths())
    {
        if (!path.startsWith(QLatin1String(":/images/")))
            continue;
        ++pictures;
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << qPrintable(path);
        const QSize named = NamedSize(path);
        ASSERT_TRUE(named.isValid()) << qPrintable(path) << " names no size";
        EXPECT_EQ(image.size(), named) << qPrintable(path);
        const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
        QSet<QRgb> colours;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                colours.insert(pixels.pixel(x, y));
        EXPECT_GE(colours.size(), 4) << qPrintable(path) << " is flat";
    }
    EXPECT_EQ(pictures, 132);
}

// A tray shows its icon in a square: every picture the tray shows is one, not a word mark that
// the tray would squeeze to a sliver.
TEST_F(ResourceBundleTest, TrayPicturesAreSquare)
{
    for (const char* path : {":/images/kv_logo_grey.png", ":/images/kv_logo_black.png",
                             ":/images/v2/Korvane/Kor_grey_DND_16x16.png"})
    {
        const QImage image(QString::fromLatin1(path));
        ASSERT_FALSE(image.isNull()) << path;
        EXPECT_EQ(image.width(), image.height()) << path;
    }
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
        {"KV-ES/brevon.en.qm", "HeaderWidget", "Close", QString()},
        {"KV-ES/brevon.en.qm", "BrevonWindow", "Korvane brevon", "Korvane Brevon"},
        {"ZO-RU/brevon.pt.qm", "HeaderWidget", "Close", "Fechar"},
        {"ZO-RU/brevon.en.qm", "HeaderWidget", "Close", QString()},
        {"KV-UK/brevon.en.qm", "LoggedInWidget", "On no answer", "No Answer"},
        {"brevon.es.qm", "BrevonWindow", "Korvane brevon", "Korvane Brevon"},
        {"ZO-RU/brevon.pt.qm", "BrevonWindow", "Korvane brevon", "Korvane Brevon"},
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

// Every catalogue of the sources: the product is named "Korvane Brevon" wherever a text names it,
// and no text carries a language marker such as "en]" in front.
TEST(TranslationSourcesTest, EveryCatalogueNamesTheProductAndCarriesNoLanguageMarker)
{
    QStringList catalogues;
    QDirIterator it(QStringLiteral(BREVON_SOURCE_DIR "/resources/i18n"), {"*.ts"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        catalogues << it.next();
    catalogues.sort();
    ASSERT_EQ(catalogues.size(), 6);
    const QRegularExpression marker(QStringLiteral("(?:^|\\s)[A-Za-z]{2,3}\\]"));
    const QRegularExpression product(QStringLiteral("Korvane\\s+brevon"),
                                     QRegularExpression::CaseInsensitiveOption);
    int productTexts = 0;
    for (const QString& path : catalogues)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        QXmlStreamReader xml(&file);
        QString source;
        while (!xml.atEnd())
        {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("source"))
                source = xml.readElementText();
            else if (xml.name() == QLatin1String("translation"))
            {
                // The plural forms of a numerus entry come one after the other, each on its line.
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                const QString where = path + ": \"" + source + "\" -> \"" + text + "\"";
                EXPECT_FALSE(marker.match(text).hasMatch()) << qPrintable(where);
                for (auto found = product.globalMatch(text); found.hasNext();)
                {
                    ++productTexts;
                    EXPECT_EQ(found.next().captured(), QStringLiteral("Korvane Brevon")) << qPrintable(where);
                }
            }
        }
        EXPECT_FALSE(xml.hasError()) << qPrintable(path) << qPrintable(xml.errorString());
    }
    EXPECT_GE(productTexts, 3) << "the Spanish, Portuguese and KV-ES English display names";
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
