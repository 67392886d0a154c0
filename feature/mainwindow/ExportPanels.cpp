/*
 * Keeps one process-wide pointer to the installed panels, without owning it.
 */
#include "mainwindow/ExportPanels.h"

namespace {
ExportPanels* g_shared = nullptr;
}

ExportPanels* ExportPanels::shared() {
    return g_shared;
}

void ExportPanels::setShared(ExportPanels* panels) {
    g_shared = panels;
}
