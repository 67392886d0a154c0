#pragma once

class SettingsStore;

// The only settings a first start writes: `showInMenuBar` true and
// `hideFromDock` false, each when no value of any kind is stored under it
// (a debug line under "plumet.app" for each write).
void registerDefaultSettings(SettingsStore& store);
