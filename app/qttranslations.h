#pragma once

class QCoreApplication;

// Installs Qt's own Chinese texts (standard buttons, edit menus, file
// dialogs) from Qt's translation folder, so that they match the program's
// language. The program's own texts are written in Chinese and are not
// translated. Returns false when the translation is not installed; the
// program then runs with Qt's English texts.
bool InstallQtTranslations(QCoreApplication& app);
