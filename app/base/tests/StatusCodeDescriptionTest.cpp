#include "AccountInfo.h"
#include "CommunicatorStatusCategory.h"
#include "ErrorLogController.h"
#include "LoginManager.h"
#include "OperatorStatusCategory.h"
#include "StorageStatusCategory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace
{

struct Case
{
    CLStatusCode status;
    QString text;
    bool credentials;
};

// The lookup in its source texts: success, rows of several categories, a code without a row
// (its category's own text) and a code whose number has a row only in another category.
TEST(StatusCodeDescriptionTest, SourceTextsAndCredentialsFlags)
{
    const QString wrong = QStringLiteral("Wrong credentials. Please verify your username and password.");
    const std::vector<Case> cases = {
        {CLStatusCode(), QString(), false},
        {zel::makeCLStatusCode(zel::SC_UPDATE_REQUIRED), QStringLiteral("An update is required"), false},
        {zel::manager_sc::makeCLStatusCode(zel::manager_sc::LOGIN_ERR_INVALID_CREDENTIALS),
         QStringLiteral("LOGIN_ERR_INVALID_CREDENTIALS"), true},
        {zel::makeCLStatusCode(zel::ERR_LDAP_SERVER_FAILED),
         zel::makeCLStatusCode(zel::ERR_LDAP_SERVER_FAILED).getDescription(), false},
        {zel::makeCLStatusCode(zel::ERR_LOGIN_ACC_DISABLED),
         QStringLiteral("Authentication error: account disabled"), true},
        {zel::makeCLStatusCode(zel::WARN_UPDATE_AVAILABLE), QStringLiteral("Update is available"), false},
        {Quillon::makeCLStatusCode(Quillon::RAVQ_SC_NOT_FOUND), wrong, true},
        {Quillon::makeCLStatusCode(Quillon::RAVQ_SC_AUTH_FAILED), wrong, true},
        {zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_INVALID_CONFIG),
         QStringLiteral("OPERATOR_ERR_INVALID_CONFIG"), false},
        {CLStatusCode(100, zel::defaultCLStatusCategory()),
         CLStatusCode(100, zel::defaultCLStatusCategory()).getDescription(), false},
    };
    for (const Case& c : cases)
    {
        bool credentials = !c.credentials;
        EXPECT_EQ(ErrorLogController::statusCodeDescription(c.status, &credentials), c.text)
            << c.status.category().name() << " " << c.status.code();
        EXPECT_EQ(credentials, c.credentials) << c.status.category().name() << " " << c.status.code();
        EXPECT_EQ(ErrorLogController::statusCodeDescription(c.status, nullptr), c.text);
    }
    EXPECT_NE(CLStatusCode(100, zel::defaultCLStatusCategory()).getDescription(), wrong);
    EXPECT_FALSE(zel::makeCLStatusCode(zel::ERR_LDAP_SERVER_FAILED).getDescription().isEmpty());
}

// The symbolic messages of the login and operator services reach the user as real texts in
// every catalogue, the English one included.
TEST(StatusCodeDescriptionTest, SymbolicMessagesHaveRealTextsInEveryCatalogue)
{
    const CLStatusCode service =
        zel::manager_sc::makeCLStatusCode(zel::manager_sc::LOGIN_ERR_SERVICE_UNAVAILABLE);
    const CLStatusCode credentials =
        zel::manager_sc::makeCLStatusCode(zel::manager_sc::LOGIN_ERR_INVALID_CREDENTIALS);
    const CLStatusCode config = zel::manager_sc::makeCLStatusCode(zel::manager_sc::ERR_INVALID_CONFIG);
    for (const char* catalogue : {":/i18n/brevon.en.qm", ":/i18n/brevon.es.qm", ":/i18n/brevon.pt.qm"})
    {
        QTranslator translator;
        ASSERT_TRUE(translator.load(QString::fromLatin1(catalogue))) << catalogue;
        QCoreApplication::installTranslator(&translator);
        for (const CLStatusCode& status : {service, credentials, config})
        {
            const QString text = ErrorLogController::statusCodeDescription(status, nullptr);
            EXPECT_FALSE(text.isEmpty()) << catalogue;
            EXPECT_FALSE(text.contains(QLatin1Char('_'))) << catalogue << " " << qPrintable(text);
        }
        if (QString::fromLatin1(catalogue).contains(QLatin1String(".en.")))
        {
            EXPECT_EQ(ErrorLogController::statusCodeDescription(service, nullptr),
                      QStringLiteral("Login service unavailable. Please try again later."));
            EXPECT_EQ(ErrorLogController::statusCodeDescription(credentials, nullptr),
                      QStringLiteral("Wrong credentials. Please verify your username and password."));
            EXPECT_EQ(ErrorLogController::statusCodeDescription(config, nullptr),
                      QStringLiteral("Invalid operator configuration"));
        }
        QCoreApplication::removeTranslator(&translator);
    }
}

// A database that cannot be used reaches the user with what is wrong with it, in every catalogue.
TEST(StatusCodeDescriptionTest, DatabaseTroublesHaveTheirTextsInEveryCatalogue)
{
    using namespace zel::manager_sc;
    const struct
    {
        StorageStatusCode_e code;
        const char* english;
        const char* spanish;
        const char* portuguese;
    } cases[] = {
        {ERR_DATABASE_DAMAGED, "The database is damaged", "La base de datos está dañada",
         "A base de dados está danificada"},
        {ERR_DISK_FULL, "The disk is full", "El disco está lleno", "O disco está cheio"},
        {ERR_DATABASE_READ_ONLY, "The database is read-only", "La base de datos es de solo lectura",
         "A base de dados é só de leitura"},
    };
    for (const auto& c : cases)
    {
        const CLStatusCode status = makeCLStatusCode(c.code);
        EXPECT_EQ(ErrorLogController::statusCodeDescription(status, nullptr), QString::fromUtf8(c.english));
        const std::pair<const char*, const char*> catalogues[] = {{":/i18n/brevon.en.qm", c.english},
                                                                  {":/i18n/brevon.es.qm", c.spanish},
                                                                  {":/i18n/brevon.pt.qm", c.portuguese}};
        for (const auto& [catalogue, text] : catalogues)
        {
            QTranslator translator;
            ASSERT_TRUE(translator.load(QString::fromLatin1(catalogue))) << catalogue;
            QCoreApplication::installTranslator(&translator);
            EXPECT_EQ(ErrorLogController::statusCodeDescription(status, nullptr), QString::fromUtf8(text))
                << catalogue;
            QCoreApplication::removeTranslator(&translator);
        }
    }
}

} // namespace
