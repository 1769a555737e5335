#pragma once
// The page display chooser ("显示设置"): which pages the sheet shows from the next start.
class CMainSheet;

// Runs the chooser over the sheet's pages, stores the choice and offers the restart.
void RunPageChooser(CMainSheet& sheet);
