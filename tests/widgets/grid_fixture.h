// A grid over a real SQLite in-memory dataset, laid out like a rule screen:
// a fixed "Regra" band (mark, level drop-down, level, state with search),
// a "Vigência" band and a "Valores" band with rates and a name.
#pragma once

#include "platform/widgets/datagrid.h"
#include "platform/widgets/datasetmodel.h"
#include "platform/widgets/gridview.h"

#include "platform/app/application.h"
#include "platform/app/messages.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include <QModelIndex>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class GridTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Model index of a cell by column objectName.
    QModelIndex cell(int row, const char* column) const;
    widgets::GridColumn* col(const char* name) const { return grid->columnByName(name); }
    // Makes a cell current and gives its view the focus.
    void focusCell(int row, const char* column);
    // Sends a key to whatever has the focus.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Types text into the open editor (replacing its text).
    void typeInEditor(const QString& text);
    // The grid painted now, as an image of the view showing column.
    QImage grabView(const char* column) const;
    // A pixel of the cell's background (clear of its text and frame), in image coordinates.
    QPoint cellPixel(int row, const char* column) const;

    app::Application application;
    app::MessageResponder responder;
    std::vector<std::string> reported;

    db::Handle* handle = nullptr;
    std::unique_ptr<db::Database> database;
    db::Query rules{"Qr_Regra"};
    db::Query levels{"Qr_Nivel"};
    std::unique_ptr<QWidget> window;
    widgets::DataGrid* grid = nullptr;
    widgets::GridBand* regra = nullptr;
    widgets::GridBand* vigencia = nullptr;
    widgets::GridBand* valores = nullptr;
};
