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
    QIcon application, browse, open, merge_tab, split_tab, structure_tab;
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
    all.merge_tab = QIcon(QStringLiteral(":/icons/merge.svg"));
    all.split_tab = QIcon(QStringLiteral(":/icons/split.svg"));
    all.structure_tab = QIcon(QStringLiteral(":/icons/structure.svg"));
}

void Release()
{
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
const QIcon& merge_tab()
{
    return icons().merge_tab;
}
const QIcon& split_tab()
{
    return icons().split_tab;
}
const QIcon& structure_tab()
{
    return icons().structure_tab;
}

} // namespace app_icons
