#pragma once

class PlumetApp;

// The one place where the application's parts are plugged in: the file
// intake, the main, preview and Settings windows, the app catalogue. Each
// is a single line here.
void registerParts(PlumetApp& app);
