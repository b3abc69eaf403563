/*
 * Looks up and stores installation settings, and makes random secrets. setting() tries the
 * environment first and then opens the ini file anew, so a changed file is seen without a restart.
 * setSetting() writes only the file, so an environment variable for the same key still wins
 * afterwards.
 */
#include "session/settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <QFile>
#include <QFileInfo>
#include <QDir>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace session {

std::string settingsPath() {
    if (const char* p = std::getenv("TAXPARAMS_CONFIG"); p && *p) return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
    else base = ".";
    return base + "/taxparams/taxparams.ini";
}

std::string setting(const std::string& groupKey) {
    std::string env = "TAXPARAMS_" + groupKey;
    for (char& c : env) c = c == '/' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
    // A variable that is set but empty still overrides the file and gives "", whereas
    // settingsPath() treats an empty variable as unset.
    if (const char* v = std::getenv(env.c_str())) return v;
    QSettings s(QString::fromStdString(settingsPath()), QSettings::IniFormat);
    return s.value(QString::fromStdString(groupKey)).toString().toStdString();
}

void setSetting(const std::string& groupKey, const std::string& value) {
    const QString path = QString::fromStdString(settingsPath());
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QString::fromStdString(groupKey), QString::fromStdString(value));
        s.sync();
        if (s.status() != QSettings::NoError) throw std::runtime_error("cannot write " + path.toStdString());
    }
    // The inner block has ended, so QSettings cannot write the file again after its permissions
    // are set.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

std::string randomSecret() {
    static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    std::string out;
    while (out.size() < 24) {
        unsigned char b = 0;
        if (!urandom.read(reinterpret_cast<char*>(&b), 1)) throw std::runtime_error("no randomness available");
        // kChars has 57 characters without its NUL, and 256 % 57 = 28, so bytes from 228 up are
        // dropped. The remaining 228 = 4 * 57 values give each character equal odds.
        if (b < 256 - 256 % (sizeof kChars - 1)) out += kChars[b % (sizeof kChars - 1)];
    }
    return out;
}

}  // namespace session
