// Running ./ibscbs as a new user on a machine without a display would: in a
// new home folder (so `./ibscbs run` makes a fresh database there), with no
// display and none of the module's settings from the environment, on the
// build folder this test was built in. IBSCBS_NO_BUILD is set unless asked
// otherwise: everything was built before the tests started, and a build
// while they run would replace programs they use.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>

namespace readme {

struct Ran {
    int status = -1;  // the exit status; -1 for a crash or a time-out
    QString out;
    QString err;
    QStringList lines() const;  // the standard output's lines
};

class Sandbox {
public:
    // home and work must exist; commands run in work.
    Sandbox(QString home, QString work) : home_(std::move(home)), work_(std::move(work)) {}

    // A line as written in the README ("./ibscbs tool ... "), through bash in
    // the work folder, ./ibscbs being the script of this source tree.
    Ran shell(const QString& line) const;
    // The script with these arguments, without a shell.
    Ran script(const QStringList& args, bool build = false) const;
    // Any program, in the same environment.
    Ran start(const QString& program, const QStringList& args, bool build = false) const;

    const QString& home() const { return home_; }
    const QString& work() const { return work_; }

private:
    QString home_, work_;
};

QString scriptPath();
QString sourceDir();
QString buildDir();

}  // namespace readme
