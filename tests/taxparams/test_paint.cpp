// Each tab paints what the user must see: the legend's red square, the blue
// header of the validity band, the blue notice of the IS tab and the navy
// name of the CST for returns. With TAXPARAMS_SCREENSHOT_DIR set, the tabs
// are also saved there as PNG files.
#include "tests/taxparams/screen_fixture.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridview.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <cstdlib>
#include <functional>

namespace screentest {
namespace {

class Paint : public ScreenTest {
protected:
    QImage shot(const char* tab, const char* file) {
        showTab(tab);
        QTest::qWait(20);
        QImage img = screen().grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const char* dir = std::getenv("TAXPARAMS_SCREENSHOT_DIR"))
            img.save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(file)));
        return img;
    }
    // Pixels inside a widget's area (in screen coordinates) that pass a test.
    int count(const QImage& img, const QWidget* w, const std::function<bool(QColor)>& wanted) {
        const QRect area(w->mapTo(&screen(), QPoint(0, 0)), w->size());
        int n = 0;
        for (int y = area.top(); y <= area.bottom() && y < img.height(); ++y)
            for (int x = area.left(); x <= area.right() && x < img.width(); ++x)
                if (wanted(QColor(img.pixel(x, y)))) ++n;
        return n;
    }
};
SCREEN_TEST_BOTH(Paint);

TEST_P(Paint, EachTabShowsItsColours) {
    const auto exactly = [](QColor c) { return [c](QColor p) { return p == c; }; };
    const auto bluish = [](QColor p) { return p.blue() > 150 && p.red() < 90 && p.green() < 90; };

    for (const char* tax : {"IBS", "CBS"}) {
        const std::string suffix(tax);
        const QImage img = shot(("TbS_" + suffix).c_str(), ("tab_" + suffix + ".png").c_str());
        const QWidget* square = screen().findChild<QWidget*>(QString::fromStdString("Shp_Legenda" + suffix));
        ASSERT_NE(square, nullptr);
        EXPECT_GT(count(img, square, exactly(Qt::red)), 50) << tax << ": the legend's red square";
        const QWidget* grid = screen().findChild<QWidget*>(QString::fromStdString("Grd_" + suffix));
        EXPECT_GT(count(img, grid, exactly(QColor(85, 170, 255))), 200) << tax << ": the validity band's header";
        // The audit bands sit at the far right.
        auto* view = static_cast<const widgets::DataGrid*>(grid)->mainView();
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
        const QImage right = shot(("TbS_" + suffix).c_str(), ("tab_" + suffix + "_right.png").c_str());
        EXPECT_GT(count(right, grid, exactly(QColor(202, 202, 202))), 200) << tax << ": the audit bands' header";
        view->horizontalScrollBar()->setValue(0);
    }

    const QImage is = shot("TbS_IS", "tab_IS.png");
    EXPECT_GT(count(is, screen().findChild<QLabel*>("Lbl_AvisoIS"), bluish), 100) << "the IS notice is blue";

    const QImage gerais = shot("TbS_ParametrosGerais", "tab_ParametrosGerais.png");
    const auto navy = [](QColor p) { return p.blue() > 90 && p.blue() < 200 && p.red() < 60 && p.green() < 60; };
    EXPECT_GT(count(gerais, screen().findChild<QLabel*>("Txt_DESCRICAO_SITUACAO_TRIBUTARIA"), navy), 20)
        << "the CST's name is navy";
}

}  // namespace
}  // namespace screentest
