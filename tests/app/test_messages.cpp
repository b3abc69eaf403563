// Message boxes: the scripted responder, and the real box's Portuguese buttons.
#include "platform/app/messages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using app::MessageAnswer;
using app::MessageKind;

namespace {

struct BoxCase {
    const char* name;
    MessageKind kind;
    QString caption;  // given by the caller; empty for the default
    QString shownCaption;
    std::vector<MessageAnswer> queued;
    MessageAnswer answer;
    int leftInQueue;
};

class BoxCases : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxCases, ResponderRecordsAndAnswers) {
    const BoxCase& c = GetParam();
    app::MessageResponder responder;
    for (auto a : c.queued) responder.enqueue(a);
    EXPECT_EQ(app::showMessage(c.kind, "Texto da mensagem", c.caption), c.answer);
    ASSERT_EQ(responder.shown().size(), 1u);
    EXPECT_EQ(responder.shown()[0].kind, c.kind);
    EXPECT_EQ(responder.shown()[0].caption, c.shownCaption);
    EXPECT_EQ(responder.shown()[0].text, QString("Texto da mensagem"));
    EXPECT_EQ(responder.shown()[0].answer, c.answer);
    EXPECT_EQ(responder.pendingAnswers(), c.leftInQueue);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BoxCases,
    ::testing::Values(
        BoxCase{"Information", MessageKind::Information, "", "Informação", {}, MessageAnswer::Ok, 0},
        BoxCase{"Warning", MessageKind::Warning, "", "Aviso", {}, MessageAnswer::Ok, 0},
        BoxCase{"Error", MessageKind::Error, "", "Erro", {}, MessageAnswer::Ok, 0},
        BoxCase{"Attention", MessageKind::Attention, "", "Atenção", {}, MessageAnswer::Ok, 0},
        BoxCase{"OkBoxLeavesQueue", MessageKind::Warning, "", "Aviso", {MessageAnswer::Yes}, MessageAnswer::Ok, 1},
        BoxCase{"ConfirmYes", MessageKind::Confirmation, "", "Confirmação", {MessageAnswer::Yes}, MessageAnswer::Yes, 0},
        BoxCase{"ConfirmNo", MessageKind::Confirmation, "", "Confirmação", {MessageAnswer::No}, MessageAnswer::No, 0},
        BoxCase{"ConfirmEmptyQueueIsNo", MessageKind::Confirmation, "", "Confirmação", {}, MessageAnswer::No, 0},
        BoxCase{"OwnCaption", MessageKind::Information, "Parâmetros", "Parâmetros", {}, MessageAnswer::Ok, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageResponder, AnswersInQueueOrderAndNestedOnesRestoreTheOuter) {
    app::MessageResponder outer;
    outer.enqueue(MessageAnswer::Yes);
    outer.enqueue(MessageAnswer::No);
    {
        app::MessageResponder inner;
        inner.enqueue(MessageAnswer::No);
        EXPECT_FALSE(app::confirm("interno"));
        EXPECT_EQ(inner.shown().size(), 1u);
    }
    EXPECT_TRUE(app::confirm("primeiro"));
    EXPECT_FALSE(app::confirm("segundo"));
    ASSERT_EQ(outer.shown().size(), 2u);
    EXPECT_EQ(outer.shown()[0].text, QString("primeiro"));
    EXPECT_EQ(outer.shown()[1].text, QString("segundo"));
}

TEST(MessageResponder, OnShowRunsWhileTheBoxIsOpen) {
    app::MessageResponder responder;
    QString seen;
    responder.onShow = [&](const app::ShownMessage& m) { seen = m.caption + ": " + m.text; };
    app::showAttention("O código [ 000001 ] não está vigente.");
    EXPECT_EQ(seen, QString("Atenção: O código [ 000001 ] não está vigente."));
}

// Without a responder a real QMessageBox opens; a timer reads it and presses a button.
TEST(RealMessageBox, ConfirmationHasSimAndNao) {
    QStringList seen;
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen << box->windowTitle() << box->text();
        for (QAbstractButton* b : box->buttons()) seen << b->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Sim") b->click();
    });
    EXPECT_EQ(app::showMessage(MessageKind::Confirmation, "Deseja realmente excluir?"), MessageAnswer::Yes);
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0], QString("Confirmação"));
    EXPECT_EQ(seen[1], QString("Deseja realmente excluir?"));
    EXPECT_TRUE(seen.contains("Sim"));
    EXPECT_TRUE(seen.contains("Não"));
}

TEST(RealMessageBox, AttentionHasOkAndWarningIcon) {
    QStringList seen;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        seen << box->windowTitle();
        for (QAbstractButton* b : box->buttons()) seen << b->text();
        box->buttons().front()->click();
    });
    EXPECT_EQ(app::showMessage(MessageKind::Attention, "Atenção ao código"), MessageAnswer::Ok);
    EXPECT_EQ(seen, (QStringList{"Atenção", "OK"}));
    EXPECT_EQ(icon, QMessageBox::Warning);
}

}  // namespace
