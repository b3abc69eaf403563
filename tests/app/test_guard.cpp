// The guard around event handlers and the guarded signal connections.
#include "platform/app/application.h"
#include "platform/app/guard.h"
#include "platform/app/messages.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class GuardTest : public ::testing::Test {
protected:
    void install() {
        application.setExceptionHandler([this](const std::exception& e) { handled.push_back(e.what()); });
    }
    app::Application application;
    app::MessageResponder responder;
    std::vector<std::string> handled;
};

struct GuardCase {
    const char* name;
    std::function<void()> action;
    bool completes;
    std::vector<std::string> handled;  // what the installed handler receives
};

class GuardCases : public GuardTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardCases, ReportsWhatEscapesAndDropsAbort) {
    install();
    const GuardCase& c = GetParam();
    EXPECT_EQ(app::guard(c.action), c.completes);
    EXPECT_EQ(handled, c.handled);
    EXPECT_TRUE(responder.shown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Actions, GuardCases,
    ::testing::Values(
        GuardCase{"Completes", [] {}, true, {}},
        GuardCase{"Abort", [] { app::abortSilently(); }, false, {}},
        GuardCase{"RuntimeError", [] { throw std::runtime_error("ORA-00001: chave duplicada"); }, false,
                  {"ORA-00001: chave duplicada"}},
        GuardCase{"LogicError", [] { throw std::out_of_range("fora"); }, false, {"fora"}},
        GuardCase{"NotAStdException", [] { throw 42; }, false, {"Erro desconhecido."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GuardTest, WithoutHandlerShowsThePlainErrorBox) {
    EXPECT_FALSE(app::guard([] { throw std::runtime_error("Falha ao gravar"); }));
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].kind, app::MessageKind::Error);
    EXPECT_EQ(responder.shown()[0].caption, QString("Erro"));
    EXPECT_EQ(responder.shown()[0].text, QString("Falha ao gravar"));
}

TEST_F(GuardTest, RemovedHandlerFallsBackToTheBox) {
    install();
    application.removeExceptionHandler();
    app::guard([] { throw std::runtime_error("sem tratador"); });
    EXPECT_TRUE(handled.empty());
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].text, QString("sem tratador"));
}

TEST_F(GuardTest, AbortNeverShowsABox) {
    app::guard([] { throw app::Abort(); });
    EXPECT_TRUE(responder.shown().empty());
}

TEST_F(GuardTest, FailingHandlerIsContainedAndTheFailureStillShown) {
    application.setExceptionHandler([](const std::exception&) { throw std::runtime_error("sem conexão"); });
    EXPECT_NO_THROW(app::guard([] { throw std::runtime_error("falha original"); }));
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].kind, app::MessageKind::Error);
    EXPECT_TRUE(responder.shown()[0].text.contains("falha original"));
    EXPECT_TRUE(responder.shown()[0].text.contains("sem conexão"));
}

TEST_F(GuardTest, HandlerThatAbortsShowsNothing) {
    application.setExceptionHandler([](const std::exception&) { throw app::Abort(); });
    app::guard([] { throw std::runtime_error("x"); });
    EXPECT_TRUE(responder.shown().empty());
}

TEST_F(GuardTest, HandlerThatThrowsNonStdIsContained) {
    application.setExceptionHandler([](const std::exception&) { throw 7; });
    EXPECT_NO_THROW(app::guard([] { throw std::runtime_error("original"); }));
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].text, QString("original"));
}

TEST_F(GuardTest, GuardedLambdaTakesTheSignalArgumentsOrNone) {
    install();
    QPushButton button;
    button.setCheckable(true);
    std::vector<bool> seen;
    app::connect(&button, &QPushButton::clicked, &button, [&](bool checked) {
        seen.push_back(checked);
        throw std::runtime_error("clicado");
    });
    app::connect(&button, &QPushButton::clicked, &button, [] { app::abortSilently(); });
    EXPECT_NO_THROW(button.click());
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_EQ(handled, std::vector<std::string>{"clicado"});
}

class Receiver : public QObject {
public:
    std::vector<QString> names;
    void onClicked() { throw std::runtime_error("clique recusado"); }
    void onName(const QString& name) {
        names.push_back(name);
        if (name.isEmpty()) throw std::invalid_argument("nome vazio");
    }
};

TEST_F(GuardTest, GuardedMemberFunctions) {
    install();
    QPushButton button;
    Receiver receiver;
    // A member taking none of the signal's arguments, and one taking them all.
    app::connect(&button, &QPushButton::clicked, &receiver, &Receiver::onClicked);
    app::connect(&button, &QObject::objectNameChanged, &receiver, &Receiver::onName);
    EXPECT_NO_THROW(button.click());
    button.setObjectName("Btn_Teste");
    button.setObjectName("");
    EXPECT_EQ(receiver.names, (std::vector<QString>{"Btn_Teste", ""}));
    EXPECT_EQ(handled, (std::vector<std::string>{"clique recusado", "nome vazio"}));
}

}  // namespace
