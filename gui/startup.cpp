#include "gui/startup.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>

#include "gui/app_icons.h"
#include "gui/restart.h"
#include "merge/error_log.h"
#include "platform/restart.h"
#include "settings/para_block.h"
#include "settings/unicode_ini.h"

namespace {

bool set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool hasDisplay()
{
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

void setUpLanguageAndFont(QApplication& app)
{
    // Standard buttons read 是/否/确定/取消 and the file dialog speaks Chinese whatever the
    // user's locale: the whole window is Chinese.
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_zh_CN"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The Song face of the dialogs; without the SC face CJK glyphs fall back to Japanese forms.
    QFont font(QStringLiteral("Noto Serif CJK SC"), 10);
    QApplication::setFont(font);
}

StartupScope::StartupScope(const QStringList& arguments)
{
    // The previous instance writes its settings on its way out: they are read after it ended.
    if (commandLineAsksRestart(arguments))
        platform::WaitForPreviousInstance();
    para_block().Load();
    error_log_init_path();
    EnsureUnicodeIni(para_block().IniPath(), para_block_section);
    app_icons::Load();
}

StartupScope::~StartupScope()
{
    app_icons::Release();
    // Only now: the sheet, and with it the pages' settings, went before this scope.
    platform::ReleaseRestartLock();
}
