#pragma once
// The program's icons, drawn as SVG so that they stay sharp at any scale.
#include <QIcon>

namespace app_icons {

// Loads every icon from the resources; called once at start-up.
void Load();
// Drops them before the application object goes.
void Release();

const QIcon& application();
const QIcon& browse();
const QIcon& open();
const QIcon& mergeTab();
const QIcon& splitTab();
const QIcon& structureTab();

} // namespace app_icons
