// The application object: ownership, form factory, events, services, formats.
#include "platform/app/application.h"
#include "platform/app/formatting.h"
#include "platform/app/services.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Application, ReusesTheHostsQApplication) {
    QCoreApplication* host = QCoreApplication::instance();
    ASSERT_NE(host, nullptr);
    {
        app::Application application;
        EXPECT_FALSE(application.ownsQtApplication());
        EXPECT_EQ(QCoreApplication::instance(), host);
        EXPECT_EQ(app::Application::instance(), &application);
    }
    EXPECT_EQ(QCoreApplication::instance(), host);
    EXPECT_EQ(app::Application::instance(), nullptr);
}

TEST(Application, OnlyOneAtATime) {
    app::Application application;
    EXPECT_THROW(app::Application second, std::logic_error);
    EXPECT_EQ(app::Application::instance(), &application);
}

TEST(Application, FreesOwnedObjectsLastAdoptedFirst) {
    std::vector<QString> freed;
    auto track = [&](QObject* o) {
        QObject::connect(o, &QObject::destroyed, [&freed, name = o->objectName()] { freed.push_back(name); });
        return o;
    };
    {
        app::Application application;
        for (const char* name : {"F_PesquisaGlobal", "F_Erro", "DataModule_Library"}) {
            auto* o = new QObject;
            o->setObjectName(name);
            application.adopt(track(o));
        }
        EXPECT_EQ(application.ownedCount(), 3);
    }
    EXPECT_EQ(freed, (std::vector<QString>{"DataModule_Library", "F_Erro", "F_PesquisaGlobal"}));
}

TEST(Application, DestroyFreesNowAndForgetsObjectsFreedElsewhere) {
    app::Application application;
    QPointer<QObject> first = application.adopt(new QObject);
    QPointer<QWidget> form = application.createForm<QWidget>();
    QObject* stranger = new QObject;
    EXPECT_TRUE(application.owns(form));
    application.destroy(first);
    EXPECT_TRUE(first.isNull());
    application.destroy(stranger);  // not owned: left alone
    delete stranger;
    delete form.data();  // a one-use form released by its caller
    EXPECT_EQ(application.ownedCount(), 0);
    EXPECT_NO_FATAL_FAILURE(application.destroyAll());
}

TEST(Application, ProcessMessagesRunsPostedEvents) {
    bool ran = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { ran = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(ran);
    app::processMessages();
    EXPECT_TRUE(ran);
}

TEST(Services, ClipboardRoundTrip) {
    app::setClipboardText("****** Mensagem Exibida ******\r\nFalha");
    EXPECT_EQ(app::clipboardText(), QString("****** Mensagem Exibida ******\r\nFalha"));
}

TEST(Services, HourglassIsRestoredAlsoOnException) {
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    try {
        app::HourglassCursor wait;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        throw std::runtime_error("falhou no meio");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

struct LocaleCase {
    QLocale::Language language;
    QLocale::Territory territory;
    char decimal;
    char thousand;
};

class LocaleFormats : public ::testing::TestWithParam<LocaleCase> {
protected:
    void TearDown() override { app::applyLocaleFormats(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
};

TEST_P(LocaleFormats, SeparatorsComeFromTheLocaleAndDatesStayBrazilian) {
    const LocaleCase& c = GetParam();
    app::applyLocaleFormats(QLocale(c.language, c.territory));
    EXPECT_EQ(app::formatSettings().decimalSeparator, c.decimal);
    EXPECT_EQ(app::formatSettings().thousandSeparator, c.thousand);
    EXPECT_EQ(app::formatSettings().shortDateFormat, "dd/mm/yyyy");
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleFormats,
                         ::testing::Values(LocaleCase{QLocale::Portuguese, QLocale::Brazil, ',', '.'},
                                           LocaleCase{QLocale::English, QLocale::UnitedStates, '.', ','},
                                           LocaleCase{QLocale::German, QLocale::Germany, ',', '.'},
                                           // a narrow no-break space groups digits in French
                                           LocaleCase{QLocale::French, QLocale::France, ',', ' '}));

struct NumberCase {
    const char* text;
    bool ok;
    double value;
};

class ParseNumber : public ::testing::TestWithParam<NumberCase> {
protected:
    void SetUp() override { app::applyLocaleFormats(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
};

TEST_P(ParseNumber, ReadsWithTheModuleSeparators) {
    const NumberCase& c = GetParam();
    double d = -1;
    EXPECT_EQ(app::parseNumber(QString::fromUtf8(c.text), d), c.ok) << c.text;
    if (c.ok) {
        EXPECT_DOUBLE_EQ(d, c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseNumber,
                         ::testing::Values(NumberCase{"17,5", true, 17.5}, NumberCase{"1.234,5678", true, 1234.5678},
                                           NumberCase{"-2,25", true, -2.25}, NumberCase{" 8 ", true, 8},
                                           NumberCase{"+3", true, 3}, NumberCase{"", false, 0},
                                           NumberCase{"-", false, 0}, NumberCase{"12a", false, 0},
                                           NumberCase{"1,2,3", false, 0}, NumberCase{"R$ 5", false, 0}));

TEST(EditText, UsesTheDecimalSeparatorWithoutGrouping) {
    app::applyLocaleFormats(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(app::editText(17.5), QString("17,5"));
    EXPECT_EQ(app::editText(1234567.25), QString("1234567,25"));
    EXPECT_EQ(app::editText(-0.125), QString("-0,125"));
    EXPECT_EQ(app::editText(20), QString("20"));
}

}  // namespace
