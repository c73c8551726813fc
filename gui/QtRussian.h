#pragma once

class QCoreApplication;

// Qt's own texts in Russian, as the rest of the windows: the standard buttons (Да/Нет,
// ОК/Отмена), the file and folder choosers and the context menus of edit boxes. They come from
// Qt's translation (Debian's qt6-translations-l10n); without it they stay English. False when it
// could not be loaded.
bool InstallQtRussian(QCoreApplication& app);
