#include "gui/main_sheet.h"

#include <algorithm>
#include <optional>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>

#include "gui/about_dlg.h"
#include "gui/app_icons.h"
#include "gui/dlg_dump.h"
#include "gui/dlg_merge_file.h"
#include "gui/dlg_split.h"
#include "gui/drop_edit.h"
#include "gui/help.h"
#include "gui/message_box.h"
#include "gui/page_chooser.h"
#include "gui/page_widgets.h"
#include "platform/shared_words.h"
#include "settings/page_visibility.h"
#include "settings/para_block.h"
#include "settings/window_memory.h"

std::wstring settingsFilePath()
{
    return para_block().IniPath();
}

CMainSheet::CMainSheet(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("mainSheet"));
    setWindowTitle(QStringLiteral("Plicora"));
    setWindowIcon(app_icons::application());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);

    m_slots[0] = new CDlgMergeFile(this);
    m_slots[1] = new CDlgSplit(this);
    m_slots[2] = new CDlgDump(this);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pageTabs"));
    m_tabs->setIconSize(QSize(16, 16));
    m_tabs->setUsesScrollButtons(false);

    m_hidden = readHiddenMask();
    int added = 0;
    for (int pass = 0; pass < 2 && added == 0; ++pass) {
        // The second pass, when every page is hidden, shows them all.
        for (int slot = 0; slot < slot_count; ++slot) {
            CFontablePage* page = m_slots[size_t(slot)];
            if (page == nullptr || (pass == 0 && (m_hidden & (1u << slot))))
                continue;
            m_tabs->addTab(page, page->tabIcon(), page->title());
            ++added;
        }
    }
    if (added == 0)
        MessageBox::warn(this, QString::fromWCharArray(out_of_memory_words));
    for (CFontablePage* page : m_slots) {
        if (page == nullptr)
            continue;
        if (m_tabs->indexOf(page) < 0)
            page->hide();
        connect(page, &CFontablePage::busyChanged, this, &CMainSheet::setInert);
    }

    m_about = makePushButton(QStringLiteral("关于(&I)"), "aboutButton", this);
    m_restore = makePushButton(QStringLiteral("恢复(&R)"), "restoreButton", this);
    m_help = makePushButton(QStringLiteral("帮助(&H)"), "helpButton", this);
    m_choose = makePushButton(QStringLiteral("显示设置(&V)"), "choosePagesButton", this);
    connect(m_about, &QPushButton::clicked, this, &CMainSheet::showAbout);
    connect(m_restore, &QPushButton::clicked, this, &CMainSheet::restoreDefaults);
    connect(m_help, &QPushButton::clicked, this, &CMainSheet::showHelp);
    connect(m_choose, &QPushButton::clicked, this, &CMainSheet::choosePages);
    auto* help_key = new QShortcut(QKeySequence::HelpContents, this);
    connect(help_key, &QShortcut::activated, this, &CMainSheet::showHelp);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_choose);
    buttons->addStretch(1);
    buttons->addWidget(m_about);
    buttons->addWidget(m_restore);
    buttons->addWidget(m_help);

    // On a screen too small for the pages (a large scale on a small one) the pages scroll
    // rather than push the window off the screen.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_tabs);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);
    // About the pages' own size at 10 points: room for a long path in the fields. The scroll
    // area's own hint is capped; the pages' whole hint counts.
    const QSize cap = scroll->sizeHint();
    const QSize pages = m_tabs->sizeHint();
    QSize wanted = sizeHint() + QSize(std::max(0, pages.width() - cap.width()),
                                      std::max(0, pages.height() - cap.height()));
    wanted = wanted.expandedTo(QSize(fontMetrics().averageCharWidth() * 52, 0));
    // A large scale on a small screen: never wider or taller than the screen can show.
    if (const QScreen* shown_on = screen())
        wanted = wanted.boundedTo(shown_on->availableGeometry().size());
    resize(wanted);
    restorePlace();
}

void CMainSheet::restorePlace()
{
    const std::optional<WindowPlace> place = read_window_place(settingsFilePath());
    if (!place)
        return;
    QRect wanted(place->x, place->y, place->width, place->height);
    const QScreen* target = QGuiApplication::screenAt(wanted.center());
    if (target == nullptr)
        target = screen();
    if (target == nullptr)
        return;
    // Kept on a screen that exists now, however the screens changed since.
    const QRect room = target->availableGeometry();
    wanted.setSize(wanted.size().boundedTo(room.size()).expandedTo(minimumSizeHint()));
    wanted.moveLeft(std::clamp(wanted.left(), room.left(),
                               std::max(room.left(), room.right() + 1 - wanted.width())));
    wanted.moveTop(std::clamp(wanted.top(), room.top(),
                              std::max(room.top(), room.bottom() + 1 - wanted.height())));
    resize(wanted.size());
    move(wanted.topLeft());
}

CMainSheet::~CMainSheet()
{
    // Only a window that was shown has a place worth keeping.
    if (!m_forget_place && windowHandle() != nullptr)
        write_window_place(settingsFilePath(), {x(), y(), width(), height()});
    // The pages write their options while their controls still exist.
    for (CFontablePage* page : m_slots)
        if (page != nullptr)
            page->tearDown();
}

CFontablePage* CMainSheet::activePage() const
{
    return qobject_cast<CFontablePage*>(m_tabs->currentWidget());
}

uint32_t CMainSheet::readHiddenMask() const
{
    const std::wstring ini = settingsFilePath();
    uint32_t mask = 0;
    for (int slot = 0; slot < slot_count; ++slot) {
        const CFontablePage* page = m_slots[size_t(slot)];
        if (page != nullptr && page_hidden(ini, page->GetPageId()))
            mask |= 1u << slot;
    }
    return mask;
}

void CMainSheet::restoreDefaults()
{
    if (!MessageBox::ask(this, QStringLiteral("您确信您真的想将所有参数恢复成缺省值吗？")))
        return;
    const uint32_t hidden = readHiddenMask();
    // A failed deletion is not reported; the reset in memory happens all the same.
    remove_settings_file(settingsFilePath());
    m_forget_place = true;
    para_block().ResetAll();
    for (CFontablePage* page : m_slots)
        if (page != nullptr)
            page->ResetParams();
    if (hidden != 0 && MessageBox::ask(this, QString::fromUtf8(settings_next_start_words) +
                                                 QStringLiteral("您现在想退出吗？")))
        QDialog::reject();
}

void CMainSheet::showAbout()
{
    showAboutBox(this);
}

void CMainSheet::showHelp()
{
    // F1 reaches the sheet even while a page runs.
    if (busy())
        return;
    openHelp(this);
}

void CMainSheet::choosePages()
{
    runPageChooser(*this);
}

void CMainSheet::routeDroppedPath(const QString& path)
{
    if (CFontablePage* page = activePage(); page != nullptr && !path.isEmpty())
        page->receiveDropPath(path, 0);
}

void CMainSheet::dragEnterEvent(QDragEnterEvent* event)
{
    if (!busy() && !firstLocalPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CMainSheet::dropEvent(QDropEvent* event)
{
    const QString path = firstLocalPath(event->mimeData());
    if (busy() || path.isEmpty())
        return;
    event->acceptProposedAction();
    routeDroppedPath(path);
}

bool CMainSheet::busy() const
{
    for (CFontablePage* page : m_slots)
        if (page != nullptr && page->isBusy())
            return true;
    return false;
}

void CMainSheet::setInert(bool inert)
{
    m_tabs->tabBar()->setEnabled(!inert);
    for (QPushButton* button : {m_about, m_restore, m_help, m_choose})
        button->setEnabled(!inert);
}

void CMainSheet::reject()
{
    // The window stays until a running operation has finished.
    if (!busy())
        QDialog::reject();
}

void CMainSheet::closeEvent(QCloseEvent* event)
{
    if (!busy()) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    for (CFontablePage* page : m_slots)
        if (page != nullptr && page->isBusy())
            page->closeRequestedWhileBusy();
}

void CMainSheet::keyPressEvent(QKeyEvent* event)
{
    // The window is the whole program: Esc must not close it and lose what was typed.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    // Return presses the focused button; in a field it starts nothing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget());
            button != nullptr && button->isEnabled() && button->isVisible() &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
            button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
