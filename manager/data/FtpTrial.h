#pragma once

#include <atomic>

#include <QStringList>

#include "net/FtpClient.h"

// "Проверить подключение" of a copy to an FTP server: connects, changes to the folder, uploads a
// small file named after the moment and deletes it again. The lines say what failed, or
// "Есть соединение." when nothing did. Nothing is left on the server or in the temporary folder.
QStringList TestFtpConnection(const TFTPrec& settings, const QString& folder, const std::atomic_bool& stop);
