/*
 * Keeps the program's icons in one function-local static. Load registers the compiled-in resources
 * and reads each SVG into that static, and the accessors hand out references to it. Release swaps
 * in empty icons. An accessor called before Load returns a null icon.
 */
#include "gui/app_icons.h"

// Outside any namespace, as the resource initialiser requires.
static void initialise_resources()
{
    Q_INIT_RESOURCE(plicora);
}

namespace app_icons {

namespace {

struct Icons
{
    QIcon application, browse, open, mergeTab, splitTab, structureTab;
};

Icons& icons()
{
    static Icons instance;
    return instance;
}

} // namespace

void Load()
{
    initialise_resources();
    Icons& all = icons();
    all.application = QIcon(QStringLiteral(":/icons/plicora.svg"));
    all.browse = QIcon(QStringLiteral(":/icons/browse.svg"));
    all.open = QIcon(QStringLiteral(":/icons/open.svg"));
    all.mergeTab = QIcon(QStringLiteral(":/icons/merge.svg"));
    all.splitTab = QIcon(QStringLiteral(":/icons/split.svg"));
    all.structureTab = QIcon(QStringLiteral(":/icons/structure.svg"));
}

void Release()
{
    // Resets every icon at once. References handed out earlier stay valid but then refer to null
    // icons.
    icons() = Icons();
}

const QIcon& application()
{
    return icons().application;
}
const QIcon& browse()
{
    return icons().browse;
}
const QIcon& open()
{
    return icons().open;
}
const QIcon& mergeTab()
{
    return icons().mergeTab;
}
const QIcon& splitTab()
{
    return icons().splitTab;
}
const QIcon& structureTab()
{
    return icons().structureTab;
}

} // namespace app_icons
