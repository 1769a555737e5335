// The page base and the progress line: options read at set-up, written at teardown only by
// pages that were shown; the progress line painted at once when its text is set.
#include <QApplication>
#include <QImage>
#include <QTest>
#include <memory>

#include "gui/app_icons.h"
#include "gui/fontable_page.h"
#include "gui/path_static.h"
#include "gui/support/gui_test_base.h"
#include "platform/private_profile.h"
#include "settings/para_block.h"

namespace {

// A page with one option, the split page's digits (default 6, 0 to 8).
class DigitsPage : public CFontablePage
{
  public:
    // Starts at -99, so a check can tell whether LoadParams or exchange ever ran.
    int32_t digits = -99;
    int control = -99; // stands for the page's control

    int GetPageId() const override { return 146; }
    QString title() const override { return QStringLiteral("文件拆分"); }
    QIcon tabIcon() const override { return {}; }
    // Presets the default 6, which GetInt then replaces with any stored value, kept within 0 to 8.
    void LoadParams() override
    {
        digits = 6;
        para_block().GetInt(digits, PARA_SPLIT_DIGITS, 0, 8);
    }

  protected:
    // ToVariables copies the control into digits; the other direction shows digits in the control.
    void exchange(Exchange direction) override
    {
        if (direction == Exchange::ToVariables)
            digits = control;
        else
            control = digits;
    }
    void SaveParams() override { para_block().SetInt(digits, PARA_SPLIT_DIGITS); }
    void onDropPath(const QString&, int) override {}
};

// Reads the raw PARA_SPLIT_DIGITS entry from the INI file, which is empty when nothing was
// written.
QString stored_digits(const GuiHarness& harness)
{
    return QString::fromStdWString(platform::get_private_profile_string(
        L"ParaBlock", L"PARA_SPLIT_DIGITS", L"", harness.iniPath().toStdWString()));
}

// Counts paint events, so a test can tell whether setText paints at once.
class CountingLine : public CPathStatic
{
  public:
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        CPathStatic::paintEvent(event);
    }
};

} // namespace

class PageBaseTest : public GuiTestBase
{
    Q_OBJECT

  private slots:
    void optionsReadWhenShownWrittenWhenTornDown()
    {
        QVERIFY(platform::write_private_profile_string(L"ParaBlock", L"PARA_SPLIT_DIGITS",
                                                       std::wstring_view(L"12"),
                                                       m_harness->iniPath().toStdWString()));
        // Reloads the block, so the page reads the value just written to the file.
        para_block().Load();
        DigitsPage page;
        // Building the page does not set it up; showing it does.
        QVERIFY(!page.isSetUp());
        page.show();
        QCOMPARE(page.control, 8); // 12 clamped
        page.tearDown();
        // Tear-down writes back the clamped 8, not the 12 that was in the file.
        QCOMPARE(stored_digits(*m_harness), QStringLiteral("8"));
    }

    void unchangedOrNeverShownWritesNothing()
    {
        DigitsPage shown;
        shown.show();
        QCOMPARE(shown.control, 6);
        shown.tearDown();
        // This page is never shown, so its changed control is not written at tear-down.
        DigitsPage never;
        never.control = 3;
        never.tearDown();
        // Still empty: the shown page held the unchanged default and the other was never shown.
        QVERIFY(stored_digits(*m_harness).isEmpty());
    }

    void resetParamsShowsDefaultsOnPagesThatExist()
    {
        DigitsPage page;
        page.show();
        // Changing the control after show makes tear-down save 2, and setUp then reads that 2
        // back.
        page.control = 2;
        page.tearDown();
        page.setUp();
        QCOMPARE(page.control, 2);
        para_block().ResetAll();
        // After ResetAll, ResetParams makes the existing page show the default 6 again.
        page.ResetParams();
        QCOMPARE(page.control, 6);
    }

    void progressLinePaintsAtOnceOnButtonFace()
    {
        CountingLine line;
        line.resize(120, 24);
        line.show();
        QVERIFY(QTest::qWaitForWindowExposed(&line));
        const int before = line.paints;
        line.setText(QStringLiteral("/一个/很长的/路径/书/第一册/第二百三十页.tif"));
        // Exactly one more paint right after setText, with no event processing in between, so
        // setText paints at once.
        QCOMPARE(line.paints, before + 1);
        const QImage image = line.grab().toImage();
        // The top-right pixel has the button color, showing the line is painted on a button face.
        QCOMPARE(image.pixelColor(image.width() - 1, 0), line.palette().color(QPalette::Button));
    }

    // A long path loses the middle of its folders, never the file name that fits.
    void progressLineKeepsTheFileName()
    {
        const QFontMetrics metrics(QApplication::font());
        const QString folder = "/home/reader/扫描/一套很长很长的丛书/第十二册/原始图像/";
        const QString name = "第0123页.tif";
        const struct
        {
            int width;
            bool name_whole;
        } cases[] = {
            {metrics.horizontalAdvance(folder + name), true},
            {metrics.horizontalAdvance(name) + metrics.horizontalAdvance("/home/…/"), true},
            {metrics.horizontalAdvance(name) / 2, false},
        };
        // Three widths are tried: the whole path, the file name plus a short head, and half the
        // file name. Only at the last may the name itself be cut.
        for (const auto& c : cases) {
            const QString shown = elidePath(metrics, folder + name, c.width);
            // Whatever is shown must fit within the given width.
            QVERIFY2(metrics.horizontalAdvance(shown) <= c.width, qPrintable(shown));
            if (c.name_whole) {
                QVERIFY2(shown.endsWith("/" + name), qPrintable(shown));
                QVERIFY(shown.startsWith("/h"));
            } else {
                QVERIFY(shown.contains(u'…'));
            }
        }
    }
};

PLICORA_GUI_TEST_MAIN(PageBaseTest)
#include "page_base_test.moc"
